/*
 * Shows what the history store kept and writes the diagnosis report. Show opens the store
 * read-only on every call and redraws both charts, the tab colours and the run lines. ExportReport
 * gathers the records, logs and machine facts from the report sources. It also briefly switches to
 * the week span to capture the chart images, then restores the span the user chose.
 */
#include "ui/history_window.h"

#include <algorithm>

#include "history/history_store.h"
#include "ui/diagnosis_report.h"
#include "uikit/chart.h"
#include "uikit/label.h"
#include "util/simple_log.h"

namespace ui {
namespace {

// A tab's index equals its HistorySpan value; OnControlClick and Show cast between the two.
constexpr const char* kTabs[] = {"tab_day", "tab_week", "tab_month"};
const uikit::Color kTabChosen{0xFF2D6DB5};
const uikit::Color kTabOther{0xFFFFFFFF};
const uikit::Color kTabChosenText{0xFFFFFFFF};
const uikit::Color kTabOtherText{0xFF333333};

struct Kept {
  std::vector<history::SegmentRecord> segments;  // of the span
  std::vector<history::RunRecord> runs;          // of all that is kept
  bool anything = false;                         // a segment test kept at all
};

// Reads everything kept, not just the span. That way anything tells whether any segment test
// exists, and the empty tip shows only when nothing is kept at all. Segments are then filtered to
// window.from; runs are returned whole.
Kept Read(const std::string& file, const SpanWindow& window, std::int64_t now) {
  Kept kept;
  history::HistoryStore::Opened opened = history::HistoryStore::OpenReadOnly(file);
  if (!opened.store) return kept;  // none yet, or unreadable: an empty history
  auto segments = opened.store->ReadSegments(now - history::kKeptSeconds);
  auto runs = opened.store->ReadRuns(now - history::kKeptSeconds);
  // If either read fails, the whole result is empty; both error texts are joined in one log line.
  if (!segments.ok() || !runs.ok()) {
    LOG_W("history: %s%s", segments.error.c_str(), runs.error.c_str());
    return kept;
  }
  kept.anything = !segments.records.empty();
  for (history::SegmentRecord& record : segments.records) {
    if (record.time >= window.from) kept.segments.push_back(std::move(record));
  }
  kept.runs = std::move(runs.records);
  return kept;
}

void Draw(uikit::Chart* chart, const SpanWindow& window, std::vector<uikit::ChartSeries> series,
          std::vector<uikit::ChartMark> marks) {
  if (!chart) return;
  chart->SetTimeWindow(window.from, window.to);
  chart->SetMaxStep(window.max_step);
  chart->SetSeries(std::move(series));
  chart->SetMarks(std::move(marks));
}

// Like Read, but for the report and from `since`, traces included. Any failure leaves `in`
// unchanged.
void ReadReportHistory(const std::string& file, std::int64_t since, ReportInputs& in) {
  history::HistoryStore::Opened opened = history::HistoryStore::OpenReadOnly(file);
  if (!opened.store) return;
  auto segments = opened.store->ReadSegments(since);
  auto traces = opened.store->ReadTraces(since);
  auto runs = opened.store->ReadRuns(since);
  if (!segments.ok() || !traces.ok() || !runs.ok()) {
    LOG_W("history: %s%s%s", segments.error.c_str(), traces.error.c_str(), runs.error.c_str());
    return;
  }
  in.segments = std::move(segments.records);
  in.traces = std::move(traces.records);
  in.runs = std::move(runs.records);
}

}  // namespace

void HistoryWindow::InitControls() { Show(HistorySpan::kDay); }

void HistoryWindow::OnControlClick(const std::string& name, uikit::Control& sender) {
  for (std::size_t i = 0; i < std::size(kTabs); ++i) {
    // The tab clicks are handled here; bt_export and all other names go on to the base class.
    if (name == kTabs[i]) return Show(static_cast<HistorySpan>(i));
  }
  if (name == "bt_export") {
    ExportReport();
    return;
  }
  WindowImplBase::OnControlClick(name, sender);
}

void HistoryWindow::Show(HistorySpan span) {
  span_ = span;
  const std::int64_t now = now_();
  const SpanWindow window = WindowOf(span, now);
  Kept kept = Read(store_file_, window, now);
  HistoryCharts charts = ChartsOf(kept.segments);
  // blames is copied for the delay chart and only then moved into the loss chart, so both get the
  // same marks.
  Draw(FindControl<uikit::Chart>("delay_chart"), window, std::move(charts.delay), charts.blames);
  Draw(FindControl<uikit::Chart>("loss_chart"), window, std::move(charts.loss), std::move(charts.blames));
  if (uikit::Control* tip = FindControl("empty_tip")) {
    tip->SetText(kEmptyHistoryText);
    tip->SetVisible(!kept.anything);
  }
  for (std::size_t i = 0; i < std::size(kTabs); ++i) {
    if (uikit::Control* tab = FindControl(kTabs[i])) {
      const bool chosen = i == static_cast<std::size_t>(span);
      tab->SetBkColor(chosen ? kTabChosen : kTabOther);
      if (auto* label = dynamic_cast<uikit::Label*>(tab)) label->SetTextColor(chosen ? kTabChosenText : kTabOtherText);
    }
  }
  // Newest first.
  std::reverse(kept.runs.begin(), kept.runs.end());
  for (std::size_t i = 0; i < kRunLines; ++i) {
    uikit::Control* line = FindControl("run_" + std::to_string(i));
    if (!line) continue;
    if (i < kept.runs.size()) {
      line->SetText(RunLine(kept.runs[i]));
    } else {
      line->SetText(i == 0 ? "还没有评分的应用测试" : "");
    }
  }
}

std::string HistoryWindow::ControlPng(const std::string& name) const {
  const uikit::Control* control = FindControl(name);
  // Empty when the control or the native window is missing, which leaves that image out of the
  // report.
  return control && native() ? native()->PicturePng(control->rect()) : std::string();
}

std::string HistoryWindow::ExportReport() {
  ReportInputs in;
  in.now = now_();
  // The report covers the kReportSeconds before now, whatever span is on screen.
  ReadReportHistory(store_file_, in.now - kReportSeconds, in);
  if (report_.adapters) in.adapters = report_.adapters();
  if (!report_.log_dir.empty()) in.logs = RecentLogs(report_.log_dir, in.now);
  if (report_.uid) in.uid = report_.uid();
  // The charts of the report's own week, whatever span the user is looking at.
  const HistorySpan shown = span_;
  // Show re-reads the store and redraws, so the captures below hold the week's charts. The second
  // Show restores the user's span.
  Show(HistorySpan::kWeek);
  in.delay_png = ControlPng("delay_chart");
  in.loss_png = ControlPng("loss_chart");
  Show(shown);
  const std::string folder = report_.folder ? report_.folder() : std::string();
  // error starts with the missing-folder message; otherwise WriteNewZip fills it when writing
  // fails.
  std::string error = folder.empty() ? "找不到下载文件夹" : "";
  const std::string path =
      folder.empty() ? std::string() : util::WriteNewZip(folder, ReportFileStem(in.now), BuildDiagnosisReport(in), error);
  if (path.empty()) {
    LOG_W("diagnosis report: %s", error.c_str());
  } else {
    LOG_I("diagnosis report written to %s", path.c_str());
  }
  if (uikit::Control* result = FindControl("export_result")) {
    // export_result becomes visible after the first export and keeps showing the latest outcome.
    result->SetText(path.empty() ? "无法保存诊断报告：" + error : "诊断报告已保存到 " + path);
    result->SetVisible(true);
  }
  return path;
}

}  // namespace ui

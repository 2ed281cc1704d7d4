#include "ui/history_window.h"

#include <algorithm>

#include "history/history_store.h"
#include "uikit/chart.h"
#include "uikit/label.h"
#include "util/simple_log.h"

namespace ui {
namespace {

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

Kept Read(const std::string& file, const SpanWindow& window, std::int64_t now) {
  Kept kept;
  history::HistoryStore::Opened opened = history::HistoryStore::OpenReadOnly(file);
  if (!opened.store) return kept;  // none yet, or unreadable: an empty history
  auto segments = opened.store->ReadSegments(now - history::kKeptSeconds);
  auto runs = opened.store->ReadRuns(now - history::kKeptSeconds);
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

}  // namespace

void HistoryWindow::InitControls() { Show(HistorySpan::kDay); }

void HistoryWindow::OnControlClick(const std::string& name, uikit::Control& sender) {
  for (std::size_t i = 0; i < std::size(kTabs); ++i) {
    if (name == kTabs[i]) return Show(static_cast<HistorySpan>(i));
  }
  WindowImplBase::OnControlClick(name, sender);
}

void HistoryWindow::Show(HistorySpan span) {
  span_ = span;
  const std::int64_t now = now_();
  const SpanWindow window = WindowOf(span, now);
  Kept kept = Read(store_file_, window, now);
  HistoryCharts charts = ChartsOf(kept.segments);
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

}  // namespace ui

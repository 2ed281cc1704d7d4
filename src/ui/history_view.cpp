/*
 * Turns kept segment records into chart series and marks for the history window, and formats the
 * run lines. ChartsOf makes one delay series and one loss series per entry of kPoints. It reads
 * each point's figures through a member pointer, then adds a mark in the segment's colour for each
 * record whose blame names a segment. WindowOf gives the time span shown and the longest step
 * still drawn joined.
 */
#include "ui/history_view.h"

#include <ctime>
#include <optional>

#include "diag/segment_blame.h"
#include "ui/score_words.h"
#include "ui/segment_words.h"

namespace ui {
namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;

// One colour per point, the same in both charts and in the marks of its segment.
const uikit::Color kCampusColor{0xFF2D6DB5};
const uikit::Color kCarrierColor{0xFFE07B10};
const uikit::Color kDestinationColor{0xFF1A9E8F};

struct PointOf {
  const char* name;
  uikit::Color color;
  // A member pointer that picks this point's PointFigures out of a SegmentRecord, so one loop
  // serves all three points.
  const history::PointFigures history::SegmentRecord::*figures;
};

// ChartsOf indexes this array by the diag::Segment value, so the order must follow that enum's
// order.
const PointOf kPoints[] = {{"校园网", kCampusColor, &history::SegmentRecord::campus},
                           {"运营商", kCarrierColor, &history::SegmentRecord::carrier},
                           {"目的地", kDestinationColor, &history::SegmentRecord::destination}};

// Any other name, the empty one included, gives nullopt, and the record gets no mark.
std::optional<diag::Segment> SegmentNamed(const std::string& name) {
  if (name == "campus") return diag::Segment::kCampus;
  if (name == "carrier") return diag::Segment::kCarrier;
  if (name == "destination") return diag::Segment::kDestination;
  return std::nullopt;
}

// Unknown types are shown as they are stored.
std::string TypeWords(const std::string& type) {
  if (type == "auto") return "自动测试";
  if (type == "simple") return "快速测试";
  if (type == "advance") return "全面测试";
  if (type == "diy") return "自选测试";
  return type;
}

std::string LocalTime(std::int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  // tm_mon counts from 0, so one is added. The 8-byte buffer holds "HH:MM" and its terminator.
  localtime_r(&t, &local);
  char clock[8];
  std::strftime(clock, sizeof clock, "%H:%M", &local);
  return std::to_string(local.tm_mon + 1) + "月" + std::to_string(local.tm_mday) + "日 " + clock;
}

}  // namespace

// For kDay: from = now − 86400, with a step of 10800 (3 hours). kMonth falls through to the final
// return: 30 days with a two-day step.
SpanWindow WindowOf(HistorySpan span, std::int64_t now) {
  switch (span) {
    case HistorySpan::kDay: return {now - kDay, now, 3 * kHour};
    case HistorySpan::kWeek: return {now - 7 * kDay, now, 12 * kHour};
    case HistorySpan::kMonth: break;
  }
  return {now - 30 * kDay, now, 2 * kDay};
}

HistoryCharts ChartsOf(const std::vector<history::SegmentRecord>& records) {
  HistoryCharts charts;
  for (const PointOf& point : kPoints) {
    uikit::ChartSeries delay{point.name, point.color, {}};
    uikit::ChartSeries loss{point.name, point.color, {}};
    for (const history::SegmentRecord& record : records) {
      const history::PointFigures& figures = record.*point.figures;
      // A point without an address measured nothing: a gap, never a zero.
      delay.points.push_back({record.time, figures.measured ? std::optional<double>(figures.delay) : std::nullopt});
      loss.points.push_back({record.time, figures.measured ? std::optional<double>(figures.loss) : std::nullopt});
    }
    charts.delay.push_back(std::move(delay));
    charts.loss.push_back(std::move(loss));
  }
  for (const history::SegmentRecord& record : records) {
    const diag::Blame blame = BlameOf(record);
    // Records with no named segment draw no mark, so blames can be shorter than records.
    if (!blame.segment) continue;
    charts.blames.push_back(
        {record.time, kPoints[static_cast<std::size_t>(*blame.segment)].color, ProblemStartText(blame)});
  }
  return charts;
}

diag::Blame BlameOf(const history::SegmentRecord& record) {
  // Any confidence other than "certain", empty included, counts as uncertain.
  return {SegmentNamed(record.blame),
          record.confidence == "certain" ? diag::Confidence::kCertain : diag::Confidence::kUncertain};
}

std::string RunLine(const history::RunRecord& run) {
  return LocalTime(run.time) + "  " + TypeWords(run.type) + "  " + RatingWord(run.overall) + " " +
         std::to_string(run.overall);
}

}  // namespace ui

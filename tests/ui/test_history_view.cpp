/*
 * Checks the history view's pure functions without opening a window. ChartsOf turns segment
 * records into delay and loss series plus blame marks, WindowOf gives each span's time window, and
 * RunLine formats one run as a line of text.
 */
#include "ui/history_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace ui {
namespace {

// Builds a segment record; by default it has no blame and is certain, and blame "none" yields no
// mark.
history::SegmentRecord Record(std::int64_t time, history::PointFigures campus, history::PointFigures carrier,
                              history::PointFigures destination, const char* blame = "none",
                              const char* confidence = "certain") {
  history::SegmentRecord record;
  record.time = time;
  record.campus = campus;
  record.carrier = carrier;
  record.destination = destination;
  record.blame = blame;
  record.confidence = confidence;
  return record;
}

std::vector<std::optional<double>> Values(const uikit::ChartSeries& series) {
  std::vector<std::optional<double>> values;
  for (const uikit::ChartPoint& point : series.points) values.push_back(point.value);
  return values;
}

// The figures read as {loss, delay[, measured]}. Campus {0, 3} gives delay 3 and loss 0, {5, 4}
// gives delay 4 and loss 5, and a figure marked false becomes nullopt, a gap in the line rather
// than a zero.
TEST(HistoryCharts, OneSeriesPerPointInBothChartsAndAnUnmeasuredPointIsAGapNotAZero) {
  const std::vector<history::SegmentRecord> records{
      Record(1000, {0, 3}, {10, 40}, {20, 90}),
      Record(2000, {5, 4}, {0, 0, false}, {0, 0, false}),  // no destination, no carrier figure
  };
  const HistoryCharts charts = ChartsOf(records);
  ASSERT_EQ(charts.delay.size(), 3u);
  ASSERT_EQ(charts.loss.size(), 3u);
  const char* names[] = {"校园网", "运营商", "目的地"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(charts.delay[i].name, names[i]);
    EXPECT_EQ(charts.loss[i].name, names[i]);
    EXPECT_EQ(charts.delay[i].color.argb, charts.loss[i].color.argb) << "one colour per point in both charts";
    EXPECT_EQ(charts.delay[i].points.front().time, 1000);
  }
  EXPECT_NE(charts.delay[0].color.argb, charts.delay[1].color.argb);
  EXPECT_NE(charts.delay[1].color.argb, charts.delay[2].color.argb);
  using V = std::vector<std::optional<double>>;
  EXPECT_EQ(Values(charts.delay[0]), (V{3.0, 4.0}));
  EXPECT_EQ(Values(charts.loss[0]), (V{0.0, 5.0}));
  EXPECT_EQ(Values(charts.delay[1]), (V{40.0, std::nullopt}));
  EXPECT_EQ(Values(charts.loss[2]), (V{20.0, std::nullopt}));
}

// Of four records only three carry a blame, so there are three marks. Each mark takes the colour
// of its segment's series, and "uncertain" adds "可能" to the text.
TEST(HistoryCharts, EachBlameIsAMarkInItsSegmentsColourWithTheWindowsWords) {
  const std::vector<history::SegmentRecord> records{
      Record(1000, {}, {}, {}),
      Record(2000, {}, {}, {}, "carrier", "certain"),
      Record(3000, {}, {}, {}, "campus", "uncertain"),
      Record(4000, {}, {}, {}, "destination", "certain"),
  };
  const HistoryCharts charts = ChartsOf(records);
  ASSERT_EQ(charts.blames.size(), 3u);
  EXPECT_EQ(charts.blames[0].time, 2000);
  EXPECT_EQ(charts.blames[0].text, "问题始于运营商网络");
  EXPECT_EQ(charts.blames[0].color.argb, charts.delay[1].color.argb);
  EXPECT_EQ(charts.blames[1].text, "问题可能始于校园内网");
  EXPECT_EQ(charts.blames[1].color.argb, charts.delay[0].color.argb);
  EXPECT_EQ(charts.blames[2].text, "问题始于互联网");
  EXPECT_EQ(charts.blames[2].color.argb, charts.delay[2].color.argb);
}

// Every span ends at now. Day joins points at most 3 h apart, week at most 12 h apart, and month
// at most 2 days apart.
TEST(HistorySpans, EndNowAndJoinOnlyPointsCloseEnoughForTheSpan) {
  constexpr std::int64_t now = 1'700'000'000;
  struct Case {
    HistorySpan span;
    std::int64_t length, max_step;
  };
  for (const Case& c : {Case{HistorySpan::kDay, 86400, 3 * 3600}, Case{HistorySpan::kWeek, 7 * 86400, 12 * 3600},
                        Case{HistorySpan::kMonth, 30 * 86400, 2 * 86400}}) {
    const SpanWindow window = WindowOf(c.span, now);
    EXPECT_EQ(window.to, now);
    EXPECT_EQ(window.to - window.from, c.length);
    EXPECT_EQ(window.max_step, c.max_step);
  }
}

TEST(RunLine, TimeKindAndRatingAsAStudentReadsThem) {
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  // CST-8 is UTC+8, so 1'701'388'800 reads as 12月1日 08:00. The caller's TZ is put back, or unset
  // if there was none, before the test ends.
  setenv("TZ", "CST-8", 1);
  tzset();
  struct Case {
    history::RunRecord run;
    const char* line;
  };
  const Case cases[] = {
      {{1'702'476'300, "t1", "advance", {}, 85}, "12月13日 22:05  全面测试  良好 85"},
      {{1'701'388'800, "t2", "auto", {}, 95}, "12月1日 08:00  自动测试  优秀 95"},
      {{1'701'388'800, "t3", "simple", {}, 40}, "12月1日 08:00  快速测试  较差 40"},
      {{1'701'388'800, "t4", "diy", {}, 72}, "12月1日 08:00  自选测试  中等 72"},
  };
  // Each run kind maps to its name, and the score picks the rating word: 95 gives 优秀, 85 gives 良好,
  // 72 gives 中等 and 40 gives 较差.
  for (const Case& c : cases) EXPECT_EQ(RunLine(c.run), c.line);
  if (saved) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace ui

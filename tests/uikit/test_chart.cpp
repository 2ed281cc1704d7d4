/*
 * Tests for the time-series chart. They cover splitting a series into drawable runs at gaps and at
 * over-long steps, scaling the value axis, finding stretches that no series covers, formatting
 * values with the unit, hit testing under the pointer, reading the chart's look from a layout, and
 * showing hover values in a headless window. A point is a time with an optional value, and a
 * missing or NaN value counts as a gap. A run is a half-open index range [first, last) into a
 * series' time-sorted points.
 */
#include "uikit/chart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "headless_fixture.h"
#include "local_zone.h"
#include "uikit/layout_builder.h"
#include "zip_fixture.h"

namespace uikit {
namespace {

using testing::LocalZone;
using testing::Utc;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Gap keeps the point's time, so gaps still sort among the points and split runs where they fall.
ChartPoint At(std::int64_t time, double value) { return ChartPoint{time, value}; }
ChartPoint Gap(std::int64_t time) { return ChartPoint{time, std::nullopt}; }

struct RunCase {
  const char* what;
  std::vector<ChartPoint> points;
  std::int64_t max_step;
  std::vector<ChartRun> runs;
};

TEST(Chart, SeriesBreakIntoRunsAtGapsAndLongSteps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // max_step 0 puts no limit on step length. A step equal to max_step joins; only a longer one
  // splits, and it splits between its two points: with max_step 120, the step from 60 to 400 gives
  // runs [0,2) and [2,4). Gaps belong to no run, and no run is ever empty.
  const RunCase cases[] = {
      {"no points", {}, 0, {}},
      {"one point", {At(0, 1)}, 0, {{0, 1}}},
      {"steady", {At(0, 1), At(60, 2), At(120, 3)}, 120, {{0, 3}}},
      {"a gap in the middle", {At(0, 1), At(60, 2), Gap(120), At(180, 3), At(240, 4)}, 0, {{0, 2}, {3, 5}}},
      {"gaps at both ends make no empty runs", {Gap(0), At(60, 2), At(120, 3), Gap(180)}, 0, {{1, 3}}},
      {"gaps in a row", {At(0, 1), Gap(60), Gap(120), At(180, 3)}, 0, {{0, 1}, {3, 4}}},
      {"a value that is no number is a gap", {At(0, 1), At(60, nan), At(120, 3)}, 0, {{0, 1}, {2, 3}}},
      {"a step longer than max_step", {At(0, 1), At(60, 2), At(400, 3), At(460, 4)}, 120, {{0, 2}, {2, 4}}},
      {"a step of exactly max_step is no gap", {At(0, 1), At(120, 2)}, 120, {{0, 2}}},
      {"no limit: long steps join", {At(0, 1), At(100000, 2)}, 0, {{0, 2}}},
      {"a lone point between long steps", {At(0, 1), At(1000, 2), At(2000, 3)}, 120, {{0, 1}, {1, 2}, {2, 3}}},
      {"a long step across a gap", {At(0, 1), Gap(60), At(1000, 2), At(1060, 3)}, 120, {{0, 1}, {2, 4}}},
  };
  for (const RunCase& c : cases) EXPECT_THAT(SplitRuns(c.points, c.max_step), ElementsAreArray(c.runs)) << c.what;
}

TEST(Chart, PointsAreKeptInTimeOrderAndBrokenByTheChartsMaxStep) {
  Chart chart;
  // SetSeries sorts the points by time, gaps included, and runs are taken over the sorted indices:
  // the gap at 120 lands at index 2 and separates [0,2) from [3,4).
  chart.SetSeries({{"校园网", Color{0xFF2D6DB5}, {At(180, 3), At(0, 1), Gap(120), At(60, 2)}}});
  std::vector<std::int64_t> times;
  for (const ChartPoint& point : chart.series()[0].points) times.push_back(point.time);
  EXPECT_THAT(times, ElementsAre(0, 60, 120, 180));
  EXPECT_THAT(chart.Runs(0), ElementsAre(ChartRun{0, 2}, ChartRun{3, 4}));
  chart.SetMaxStep(30);
  // With max_step 30 every 60-second step is too long, so each point stands alone, and the gap
  // still gets no run of its own.
  EXPECT_THAT(chart.Runs(0), ElementsAre(ChartRun{0, 1}, ChartRun{1, 2}, ChartRun{3, 4}));
}

TEST(Chart, TheValueAxisScalesToTheDataInsideTheWindow) {
  Chart chart;
  chart.SetTimeWindow(1000, 2000);
  // Only values whose time lies inside the window count toward the maximum, which is then rounded
  // up: in these cases 31 becomes 50 and 900 becomes 1000.
  EXPECT_EQ(chart.ValueMaximum(), 1) << "empty: 0 to 1";
  EXPECT_FALSE(chart.HasData());
  chart.SetSeries({{"a", Color{0xFF2D6DB5}, {At(1000, 12), Gap(1500), At(2000, 3)}},
                   {"b", Color{0xFF0099A8}, {At(500, 900), At(1200, 31), At(2500, 800)}}});
  EXPECT_EQ(chart.ValueMaximum(), 50) << "900 and 800 lie outside the window";
  EXPECT_TRUE(chart.HasData());
  chart.SetTimeWindow(0, 2000);
  EXPECT_EQ(chart.ValueMaximum(), 1000);
  chart.SetTimeWindow(3000, 4000);
  EXPECT_EQ(chart.ValueMaximum(), 1) << "nothing in the window";
  EXPECT_FALSE(chart.HasData());
}

TEST(Chart, UnmeasuredStretchesAreWhereNoSeriesHasALine) {
  using Stretch = std::pair<std::int64_t, std::int64_t>;
  Chart chart;
  chart.SetTimeWindow(0, 10000);
  chart.SetMaxStep(600);
  // Unmeasured lists the parts of the window that no series' run covers, and only those longer
  // than max_step; with no series, that is the whole window.
  EXPECT_THAT(chart.Unmeasured(), ElementsAre(Stretch{0, 10000})) << "no series";
  auto line = [](std::vector<ChartPoint>& points, std::int64_t from, std::int64_t to, std::int64_t step) {
    // Adds points every step from `from` to `to`, both ends included, all with value 1.
    for (std::int64_t time = from; time <= to; time += step) points.push_back(At(time, 1));
  };
  std::vector<ChartPoint> a, b;
  line(a, 300, 3000, 300);
  line(a, 5000, 6800, 300);
  line(a, 9000, 9300, 300);
  line(b, 2000, 3800, 300);
  // b's gap ends its first run at 3800. The steps from 4500 to 5200 (700) and from 5400 to 6800
  // (1400) exceed 600, so they split b again.
  b.push_back(Gap(4100));
  line(b, 4300, 4500, 200);
  line(b, 5200, 5400, 200);  // inside a's line
  line(b, 6800, 8000, 300);
  chart.SetSeries({{"a", Color{0xFF2D6DB5}, a}, {"b", Color{0xFF0099A8}, b}});
  // Before 300, from 3800 to 4300 and from 4500 to 5000 are no longer than max_step.
  EXPECT_THAT(chart.Unmeasured(), ElementsAre(Stretch{8000, 9000}, Stretch{9300, 10000}));
  chart.SetTimeWindow(0, 8500);
  EXPECT_THAT(chart.Unmeasured(), IsEmpty()) << "the window ends 500 after the last line";
  // Starting at -1000 makes the stretch before a's first point 1300 long, so it is now reported.
  // The end at 9200 falls inside a's last run, which leaves 8000 to 9000 as the final stretch.
  chart.SetTimeWindow(-1000, 9200);
  EXPECT_THAT(chart.Unmeasured(), ElementsAre(Stretch{-1000, 300}, Stretch{8000, 9000})) << "from the window's start";
}

TEST(Chart, ValuesCarryTheUnit) {
  Chart chart;
  // With no unit the number stands alone. A unit is joined with a blank, except %, which follows
  // the number directly.
  EXPECT_EQ(chart.WithUnit(12.5), "12.5");
  chart.SetUnit("毫秒");
  EXPECT_EQ(chart.WithUnit(12.5), "12.5 毫秒");
  chart.SetUnit("%");
  EXPECT_EQ(chart.WithUnit(3), "3%");
}

// Three series over [0, 6000] with a point every 600 s; the third has a gap at 1200, the
// second a second point 60 s after 1200; one mark at 3300, between two points.
void FillHitChart(Chart& chart) {
  // The plot is 600 by 300 pixels. Values are 10, 20 and 30 plus the step index, so each hit's
  // values show which point was found.
  chart.Layout(Rect{0, 0, 600, 300});
  chart.SetTimeWindow(0, 6000);
  std::vector<ChartPoint> campus, carrier, far;
  for (std::int64_t time = 0; time <= 6000; time += 600) {
    campus.push_back(At(time, 10 + time / 600));
    carrier.push_back(At(time, 20 + time / 600));
    far.push_back(time == 1200 ? Gap(time) : At(time, 30 + time / 600));
  }
  // This point is pushed after 6000, out of time order; SetSeries sorts it between 1200 and 1800.
  carrier.push_back(At(1260, 99));
  chart.SetSeries({{"校园网", Color{0xFF2D6DB5}, campus}, {"运营商", Color{0xFF0099A8}, carrier},
                   {"目的地", Color{0xFFE06000}, far}});
  chart.SetMarks({{3300, Color{0xFFE02020}, "问题在运营商"}});
}

struct HitCase {
  const char* what;
  double dx;  // pixels right of the time `near`
  std::int64_t near;
  int y;      // 0: the plot's middle
  std::optional<std::int64_t> time;
  std::vector<std::optional<double>> values;
  // Indices into the chart's marks found at the hit time.
  std::vector<std::size_t> marks;
};

TEST(Chart, HitTestFindsTheNearestPointAndEverySeriesValueThere) {
  Chart chart;
  FillHitChart(chart);
  const ChartScale scale = chart.Scale();
  // The check keeps the too-far and nearer-point cases meaningful: no neighbouring point can fall
  // within the slop of the spot being tested.
  ASSERT_GT(scale.X(600) - scale.X(0), 4 * Chart::kHitSlop) << "points must lie farther apart than the slop";
  // A hit yields one time, that of the nearest point or mark within kHitSlop pixels. At 1260 the
  // first series still reports 12 from its 1200 point, while the third, which has a gap at 1200,
  // reports nothing. At the mark 3300, which lies midway between points, every value is empty.
  const HitCase cases[] = {
      {"on a point", 0, 600, 0, 600, {11, 21, 31}, {}},
      {"a few pixels beside it", -Chart::kHitSlop, 600, 0, 600, {11, 21, 31}, {}},
      {"too far", Chart::kHitSlop + 2, 600, 0, std::nullopt, {}, {}},
      {"a series with a gap there", 0, 1200, 0, 1200, {12, 22, std::nullopt}, {}},
      {"the nearer of two points wins", 4, 1200, 0, 1260, {12, 99, std::nullopt}, {}},
      {"a mark between points", 0, 3300, 0, 3300, {std::nullopt, std::nullopt, std::nullopt}, {0}},
      {"the first point, on the left edge", 0, 0, 0, 0, {10, 20, 30}, {}},
      {"the last point, on the right edge", 0, 6000, 0, 6000, {20, 30, 40}, {}},
      {"over the legend", 0, 600, -1, std::nullopt, {}, {}},
  };
  for (const HitCase& c : cases) {
    // y is either the plot's vertical centre or 2 pixels above its top, which the last case names
    // as the legend.
    const int y = c.y == 0 ? scale.plot.Center().y : scale.plot.top - 2;
    const std::optional<ChartHit> hit =
        chart.HitTest(Point{static_cast<int>(std::lround(scale.X(c.near) + c.dx)), y});
    ASSERT_EQ(hit.has_value(), c.time.has_value()) << c.what;
    if (!hit) continue;
    EXPECT_EQ(hit->time, *c.time) << c.what;
    EXPECT_THAT(hit->values, ElementsAreArray(c.values)) << c.what;
    EXPECT_THAT(hit->marks, ElementsAreArray(c.marks)) << c.what;
  }
}

TEST(Chart, PointsOutsideTheWindowAreNeverHit) {
  Chart chart;
  FillHitChart(chart);
  chart.SetTimeWindow(620, 6000);  // 600 is now just before the window's start
  const ChartScale scale = chart.Scale();
  ASSERT_LT(std::fabs(scale.X(600) - scale.plot.left), Chart::kHitSlop) << "near enough to be hit were it inside";
  // Within this window the next point, at 1200, lies even farther in pixels than with the full
  // window, so a hit here could only have come from 600.
  EXPECT_EQ(chart.HitTest(Point{scale.plot.left, scale.plot.Center().y}), std::nullopt);
}

TEST(Chart, TheLayoutGivesItsLookAndItsUnit) {
  auto built = BuildLayoutFromXml(R"(<Window size="600,300"><VerticalLayout>
      <Chart name="delay" unit="毫秒" fontsize="13" plotcolor="FFFAFCFE" axiscolor="FFB8C8DA"
             gridcolor="FFE6EDF5" textcolor="FF555555" text="还没有数据"/>
      <Chart name="loss" unit="%" fontsize="huge" plotcolor="blue"/>
    </VerticalLayout></Window>)");
  ASSERT_TRUE(built && built->root);
  auto* delay = FindControlAs<Chart>(built->root.get(), "delay");
  ASSERT_NE(delay, nullptr);
  EXPECT_EQ(delay->unit(), "毫秒");
  EXPECT_EQ(delay->font_size(), 13);
  EXPECT_EQ(delay->plot_color(), Color{0xFFFAFCFE});
  EXPECT_EQ(delay->axis_color(), Color{0xFFB8C8DA});
  EXPECT_EQ(delay->grid_color(), Color{0xFFE6EDF5});
  EXPECT_EQ(delay->text_color(), Color{0xFF555555});
  EXPECT_EQ(delay->text(), "还没有数据");
  auto* loss = FindControlAs<Chart>(built->root.get(), "loss");
  ASSERT_NE(loss, nullptr);
  EXPECT_EQ(loss->unit(), "%");
  EXPECT_EQ(loss->font_size(), 12) << "a malformed size leaves the default";
  // Both bad values of the second chart are listed in attribute order; the first chart, whose
  // values are all valid, adds none.
  EXPECT_THAT(built->problems, ElementsAre(AttributeProblem{"loss", "fontsize", "huge"},
                                           AttributeProblem{"loss", "plotcolor", "blue"}));
}

// The resource id under which the zip skin is registered and by which the test window loads
// chart.xml.
constexpr int kChartSkin = 210;

// A title above a chart, as a window lays them out.
constexpr const char* kChartLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="600,340">
  <VerticalLayout name="root">
    <Label name="title" height="40" text="延迟"/>
    <Chart name="delay" unit="毫秒"/>
  </VerticalLayout>
</Window>)";

TEST(Chart, ThePointerOverAWindowsChartShowsTheValuesThereUntilItLeaves) {
  // Fixes the local time zone, so the time in the hover line reads the same on every machine.
  LocalZone zone("CST-8");
  testing::Headless headless;
  headless.toolkit.AddZipResource(kChartSkin, *SkinArchive::Open(testing::MakeZip({{"skin/chart.xml", kChartLayout}})));
  testing::TestWindow window(headless.toolkit, "chart.xml", kChartSkin);
  ASSERT_TRUE(window.Create(nullptr, "历史", 0x00CE0000));
  auto* chart = window.FindControl<Chart>("delay");
  ASSERT_NE(chart, nullptr);
  const std::int64_t start = Utc(2023, 12, 13, 12);  // 20:00 in China
  chart->SetTimeWindow(start, start + 6000);
  chart->SetSeries({{"校园网", Color{0xFF2D6DB5}, {At(start, 3), At(start + 1200, 4.5)}},
                    {"运营商", Color{0xFF0099A8}, {At(start, 20), Gap(start + 1200)}}});
  window.UpdateLayout();
  const ChartScale scale = chart->Scale();
  // This is the second point's x at the plot's vertical centre, 1200 seconds after the start, so
  // the hover shows a clock time 20 minutes past the start.
  const Point on_point{static_cast<int>(std::lround(scale.X(start + 1200))), scale.plot.Center().y};

  // MovePointer returns false for a window that has not been shown, and the chart's hover stays
  // empty.
  EXPECT_FALSE(headless.backend.MovePointer(window, on_point)) << "a hidden window has no pointer";
  EXPECT_THAT(chart->HoverLines(), IsEmpty());
  window.ShowWindow();
  ASSERT_TRUE(headless.backend.MovePointer(window, on_point));
  // The lines are the local time, then each series' name with its value and unit, or 无数据 for a
  // series whose point there is a gap.
  EXPECT_THAT(chart->HoverLines(), ElementsAre("12月13日 20:20", "校园网 4.5 毫秒", "运营商 无数据"));

  // Moving onto another control in the same window clears the hover, and moving back brings it
  // back; nullopt takes the pointer out of the window altogether.
  headless.backend.MovePointer(window, window.FindControl("title")->rect().Center());
  EXPECT_THAT(chart->HoverLines(), IsEmpty()) << "the pointer went to another control";
  headless.backend.MovePointer(window, on_point);
  ASSERT_THAT(chart->HoverLines(), ::testing::Not(IsEmpty()));
  headless.backend.MovePointer(window, std::nullopt);
  EXPECT_THAT(chart->HoverLines(), IsEmpty()) << "the pointer left the window";
}

}  // namespace
}  // namespace uikit

/*
 * Checks the chart helpers against tables of inputs and expected results: a nice axis maximum,
 * value ticks from zero up to it, short value text, the mapping of times and values onto a plot
 * rectangle, and time ticks and hover labels in the local zone. The time tests hold a LocalZone
 * around each call, so their output depends on which zone is in force while the helper runs.
 */
#include "uikit/chart_scale.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "local_zone.h"

namespace uikit {
namespace {

using testing::LocalZone;
using testing::Utc;
using ::testing::DoubleNear;
using ::testing::Pointwise;
using ::testing::ElementsAreArray;

// Nice values are 1, 2 or 5 times a power of ten, at or above the input: 340 rounds up to 500,
// 1234 to 2000 and 0.004 to 0.005. Zero, negative and NaN inputs all give 1.
TEST(ChartScale, NiceMaximumIsTheNextOneTwoOrFiveAtOrAboveTheLargestValue) {
  const std::pair<double, double> cases[] = {
      {0, 1},       {-3, 1},      {std::numeric_limits<double>::quiet_NaN(), 1},
      {1, 1},       {1.01, 2},    {2, 2},
      {2.5, 5},     {5, 5},       {7, 10},
      {12, 20},     {48, 50},     {51, 100},
      {100, 100},   {340, 500},   {1234, 2000},
      {0.3, 0.5},   {0.004, 0.005}, {0.001, 0.001},
  };
  for (const auto& [largest, nice] : cases) {
    // The tolerance is relative to the expected value, so the 0.001 and 2000 cases are held to the
    // same number of digits.
    EXPECT_NEAR(NiceMaximum(largest), nice, nice * 1e-12) << "largest " << largest;
  }
}

// Each maximum is cut into four or five equal steps that end exactly on it: 1 steps by 0.2, 2 by
// 0.5 and 200 by 50. A zero maximum gives the single tick 0.
TEST(ChartScale, ValueTicksStepRoundlyFromZeroToTheMaximum) {
  const std::pair<double, std::vector<double>> cases[] = {
      {1, {0, 0.2, 0.4, 0.6, 0.8, 1}},    {2, {0, 0.5, 1, 1.5, 2}},
      {5, {0, 1, 2, 3, 4, 5}},            {50, {0, 10, 20, 30, 40, 50}},
      {200, {0, 50, 100, 150, 200}},      {0.005, {0, 0.001, 0.002, 0.003, 0.004, 0.005}},
      {0, {0}},
  };
  for (const auto& [maximum, ticks] : cases) {
    // Pointwise also requires the same number of ticks, and the tolerance scales with the maximum,
    // so for maximum 0 the one tick must be exactly 0.
    EXPECT_THAT(ValueTicks(maximum), Pointwise(DoubleNear(maximum * 1e-9), ticks)) << "maximum " << maximum;
  }
}

// Whole parts keep every digit, so 1234.6 gives 1235. Otherwise three significant digits are kept
// and trailing zeros dropped: 12.34 gives 12.3, 99.96 rounds up to 100, and 0.6000000000000001
// gives 0.6.
TEST(ChartScale, ValuesAreWrittenWithThreeSignificantDigits) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},         {0.004, "0.004"}, {0.25, "0.25"}, {0.6000000000000001, "0.6"},
      {5, "5"},         {12.5, "12.5"},   {12.34, "12.3"}, {99.96, "100"},
      {340, "340"},     {1234.6, "1235"}, {-2.5, "-2.5"},  {-0.0001, "-0.0001"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatValue(value), text) << value;
}

TEST(ChartScale, TimesAndValuesMapOntoThePlotRectangle) {
  // Times 1000 to 2000 map to x 10 to 110, and values 0 to 50 map to y 220 up to 20, so y falls as
  // the value grows. For example, 1250 gives x 10 + 250 / 1000 * 100 = 35, and 10 gives y 220 - 10
  // / 50 * 200 = 180.
  const ChartScale scale{1000, 2000, 50, Rect{10, 20, 110, 220}};
  struct Case {
    std::int64_t time;
    double value;
    double x;
    double y;
  };
  const Case cases[] = {
      {1000, 0, 10, 220},   // the window's start, at the bottom
      {2000, 50, 110, 20},  // its end, at the top
      {1500, 25, 60, 120},
      {1250, 10, 35, 180},
      {1000, -5, 10, 220},  // nothing below the axis
      {500, 0, -40, 220},   // before the window: left of the plot, for the painter to clip
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(scale.X(c.time), c.x) << c.time;
    EXPECT_DOUBLE_EQ(scale.Y(c.value), c.y) << c.value;
  }
}

// Each row gives the zone string, the window in seconds and the most ticks there is room for. It
// also lists the labels and instants expected, in order.
struct TickCase {
  const char* what;
  const char* zone;
  std::int64_t from;
  std::int64_t to;
  int most;
  std::vector<const char*> labels;
  std::vector<std::int64_t> times;
};

TEST(ChartScale, TimeTicksFallOnLocalHoursOrMidnights) {
  // 2023-12-13 00:00 in China.
  const std::int64_t midnight = Utc(2023, 12, 12, 16);
  const std::int64_t hour = 3600;
  const std::int64_t day = 24 * hour;
  // Zones are POSIX TZ strings, and CST-8 is eight hours ahead of UTC. The step grows until the
  // ticks fit in most. A day starting half past midnight gets eight ticks every three hours. With
  // both ends on the hour, a three-hour step would give nine ticks, so room for eight moves it to
  // six hours and five ticks, both ends included. Windows of several days tick at local midnights,
  // which is why the summer-time case moves from 22:00 to 23:00 UTC.
  const TickCase cases[] = {
      {"24 hours: every three hours", "CST-8", midnight + hour / 2, midnight + day + hour / 2, 9,
       {"03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00", "00:00"},
       {midnight + 3 * hour, midnight + 6 * hour, midnight + 9 * hour, midnight + 12 * hour, midnight + 15 * hour,
        midnight + 18 * hour, midnight + 21 * hour, midnight + 24 * hour}},
      {"the same hours in UTC", "UTC0", midnight + hour / 2, midnight + day + hour / 2, 9,
       {"18:00", "21:00", "00:00", "03:00", "06:00", "09:00", "12:00", "15:00"},
       {Utc(2023, 12, 12, 18), Utc(2023, 12, 12, 21), Utc(2023, 12, 13, 0), Utc(2023, 12, 13, 3),
        Utc(2023, 12, 13, 6), Utc(2023, 12, 13, 9), Utc(2023, 12, 13, 12), Utc(2023, 12, 13, 15)}},
      {"a half-hour zone counts from its own midnight", "IST-5:30", midnight + hour / 2, midnight + day + hour / 2, 9,
       {"00:00", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00"},
       {Utc(2023, 12, 12, 18, 30), Utc(2023, 12, 12, 21, 30), Utc(2023, 12, 13, 0, 30), Utc(2023, 12, 13, 3, 30),
        Utc(2023, 12, 13, 6, 30), Utc(2023, 12, 13, 9, 30), Utc(2023, 12, 13, 12, 30), Utc(2023, 12, 13, 15, 30)}},
      {"both ends on the hour and room for eight: every six hours", "CST-8", midnight, midnight + day, 8,
       {"00:00", "06:00", "12:00", "18:00", "00:00"},
       {midnight, midnight + 6 * hour, midnight + 12 * hour, midnight + 18 * hour, midnight + day}},
      {"a narrow chart: every twelve hours", "CST-8", midnight + hour / 2, midnight + day + hour / 2, 3,
       {"12:00", "00:00"},
       {midnight + 12 * hour, midnight + day}},
      {"7 days: every midnight", "CST-8", midnight - 7 * day + 10 * hour, midnight + 10 * hour, 9,
       {"12/7", "12/8", "12/9", "12/10", "12/11", "12/12", "12/13"},
       {midnight - 6 * day, midnight - 5 * day, midnight - 4 * day, midnight - 3 * day, midnight - 2 * day,
        midnight - day, midnight}},
      {"30 days: every fifth day, across the month's end", "CST-8", midnight - 30 * day + 10 * hour,
       midnight + 10 * hour, 9,
       {"11/14", "11/19", "11/24", "11/29", "12/4", "12/9"},
       {midnight - 29 * day, midnight - 24 * day, midnight - 19 * day, midnight - 14 * day, midnight - 9 * day,
        midnight - 4 * day}},
      {"7 days over the end of summer time: the midnights move by an hour", "CET-1CEST,M3.5.0,M10.5.0/3",
       Utc(2023, 10, 25, 12), Utc(2023, 11, 1, 12), 9,
       {"10/26", "10/27", "10/28", "10/29", "10/30", "10/31", "11/1"},
       {Utc(2023, 10, 25, 22), Utc(2023, 10, 26, 22), Utc(2023, 10, 27, 22), Utc(2023, 10, 28, 22),
        Utc(2023, 10, 29, 23), Utc(2023, 10, 30, 23), Utc(2023, 10, 31, 23)}},
      {"3 days: dates, never hours without their day", "CST-8", midnight - 3 * day + hour, midnight + hour, 9,
       {"12/11", "12/12", "12/13"},
       {midnight - 2 * day, midnight - day, midnight}},
      {"an empty window", "CST-8", midnight, midnight, 9, {}, {}},
      {"a window backwards", "CST-8", midnight + day, midnight, 9, {}, {}},
  };
  for (const TickCase& c : cases) {
    // The zone object lives for the whole iteration, so TimeTicks computes and labels the ticks in
    // this case's zone.
    LocalZone zone(c.zone);
    std::vector<std::string> labels;
    std::vector<std::int64_t> times;
    // Empty and backwards windows give no ticks, so both vectors stay empty for them.
    for (const TimeTick& tick : TimeTicks(c.from, c.to, c.most)) {
      labels.push_back(tick.label);
      times.push_back(tick.time);
    }
    EXPECT_THAT(labels, ElementsAreArray(c.labels)) << c.what;
    // Instants are checked separately from labels, since a row of regular labels can hide an
    // hour's shift in the UTC instants.
    EXPECT_THAT(times, ElementsAreArray(c.times)) << c.what;
  }
}

TEST(ChartScale, HoverTimeIsTheLocalDateAndMinute) {
  LocalZone zone("CST-8");
  EXPECT_EQ(FormatHoverTime(Utc(2023, 12, 13, 13, 0)), "12月13日 21:00");
  // 16:05 UTC plus eight hours passes local midnight, so the day and month roll over; the label
  // shows no year.
  EXPECT_EQ(FormatHoverTime(Utc(2023, 12, 31, 16, 5)), "1月1日 00:05");
  LocalZone utc("UTC0");
  // The same instant gets a different label under UTC0, so the label follows the zone in force.
  EXPECT_EQ(FormatHoverTime(Utc(2023, 12, 13, 13, 0)), "12月13日 13:00");
}

}  // namespace
}  // namespace uikit

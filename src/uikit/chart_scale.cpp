/*
 * Works out the numbers a time chart is drawn from: a round top for the value axis, the grid
 * values below it, how values are written, where a time or value lands in the plot, and the
 * time-axis labels. TimeTicks tries hour steps and then day steps, coarsest last, and for each it
 * asks HourTicks or DayTicks to walk the window in local time. Those helpers go through LocalTm
 * and mktime, so the labels follow the process's time zone and its summer-time shifts.
 */
#include "uikit/chart_scale.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <span>

namespace uikit {
namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;

// 10^n at or below a positive value, steady where log10 of a power of ten comes out a hair low.
double DecadeOf(double value) { return std::pow(10.0, std::floor(std::log10(value) + 1e-9)); }

// Splits unix seconds into the local calendar date and clock time.
std::tm LocalTm(std::int64_t time) {
  const std::time_t seconds = static_cast<std::time_t>(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

// Days from 1970-01-01 to this local date, e.g. 1970-01-03 gives 2, so a day step is counted from
// one fixed day whatever the window.
std::int64_t DayNumber(const std::tm& local) {
  using namespace std::chrono;
  const year_month_day date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                            day{static_cast<unsigned>(local.tm_mday)}};
  return sys_days{date}.time_since_epoch().count();
}

std::vector<TimeTick> HourTicks(std::int64_t from, std::int64_t to, int every) {
  std::vector<TimeTick> ticks;
  const std::tm first = LocalTm(from);
  // Back to the start of the local hour; the next line moves on one hour when that start lies
  // before `from`, e.g. 10:25:30 becomes 11:00.
  std::int64_t time = from - first.tm_min * 60 - first.tm_sec;
  if (time < from) time += kHour;
  for (; time <= to; time += kHour) {
    const std::tm local = LocalTm(time);
    // Checked again at every step because a change of the local offset can move a step off a whole
    // hour; `every` is counted from local midnight.
    if (local.tm_min != 0 || local.tm_hour % every != 0) continue;
    char label[8];
    std::snprintf(label, sizeof label, "%02d:00", local.tm_hour);
    ticks.push_back({time, label});
  }
  return ticks;
}

std::vector<TimeTick> DayTicks(std::int64_t from, std::int64_t to, int every) {
  std::vector<TimeTick> ticks;
  std::tm midnight = LocalTm(from);
  midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
  for (;;) {
    midnight.tm_isdst = -1;  // mktime finds whether that midnight is in summer time
    const std::int64_t time = std::mktime(&midnight);
    // Stops when mktime cannot represent the date or the midnight lies past `to`.
    if (time == -1 || time > to) break;
    // The first midnight is the one at or before `from`, so it is only labelled when it falls
    // inside the window.
    if (time >= from && DayNumber(midnight) % every == 0) {
      char label[16];
      std::snprintf(label, sizeof label, "%d/%d", midnight.tm_mon + 1, midnight.tm_mday);
      ticks.push_back({time, label});
    }
    // mktime normalises a day past the month's end. The hour is reset because mktime may have
    // moved it when a midnight falls in a skipped hour.
    ++midnight.tm_mday;
    midnight.tm_hour = 0;
  }
  return ticks;
}

}  // namespace

double NiceMaximum(double largest) {
  // NaN, infinities and values of 0 or below all give 1.
  if (!(largest > 0) || !std::isfinite(largest)) return 1;
  const double decade = DecadeOf(largest);
  for (double lead : {1.0, 2.0, 5.0}) {
    // The tolerance keeps a value a hair above a round number on it, e.g. 230 gives 500 and
    // 100.0000001 gives 100.
    if (lead * decade >= largest * (1 - 1e-9)) return lead * decade;
  }
  return 10 * decade;
}

std::vector<double> ValueTicks(double maximum) {
  if (!(maximum > 0) || !std::isfinite(maximum)) return {0};
  const double decade = DecadeOf(maximum);
  const double lead = maximum / decade;
  // Maximum 100 steps by 20, 200 by 100 and 500 by 100, giving 5, 4 and 5 intervals.
  const double step = lead < 1.5 ? decade / 5 : lead < 3.5 ? decade / 2 : decade;
  const long count = std::min(20L, std::lround(maximum / step));
  std::vector<double> ticks;
  for (long i = 0; i <= count; ++i) ticks.push_back(static_cast<double>(i) * step);
  return ticks;
}

std::string FormatValue(double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude > 0) || !std::isfinite(value)) return "0";
  // Two decimals below the leading digit, at most 6: 12.5 gets 1 and 0.004 gets 5 ("0.00400",
  // trimmed to "0.004").
  const int decimals = std::clamp(2 - static_cast<int>(std::floor(std::log10(magnitude))), 0, 6);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  // Zeros are only trimmed after a decimal point, so "100" keeps its zeros.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // A tiny negative value rounds to "-0.000000", which trims to "-0".
  return text == "-0" ? "0" : text;
}

double ChartScale::X(std::int64_t time) const {
  // An empty or reversed window is treated as one second wide, so nothing divides by zero.
  const double span = to > from ? static_cast<double>(to - from) : 1.0;
  return plot.left + static_cast<double>(time - from) / span * plot.width();
}

double ChartScale::Y(double value) const {
  const double top = maximum > 0 ? maximum : 1.0;
  return plot.bottom - std::max(0.0, value) / top * plot.height();
}

std::vector<TimeTick> TimeTicks(std::int64_t from, std::int64_t to, int most) {
  if (to <= from || most < 1) return {};
  constexpr int kHourSteps[] = {1, 2, 3, 6, 12};
  constexpr int kDaySteps[] = {1, 2, 5, 10, 15};
  const std::int64_t span = to - from;
  // Past a day and a half, hours alone would not say which day.
  for (int hours : span <= 36 * kHour ? std::span<const int>(kHourSteps) : std::span<const int>()) {
    // A quick estimate to skip steps that are clearly too fine. The walk can still give one label
    // more than the estimate, since both ends may fall on a step, so its size is checked as well.
    if (span / (hours * kHour) > most) continue;
    if (auto ticks = HourTicks(from, to, hours); static_cast<int>(ticks.size()) <= most) return ticks;
  }
  for (int days : kDaySteps) {
    if (span / (days * kDay) > most) continue;
    if (auto ticks = DayTicks(from, to, days); static_cast<int>(ticks.size()) <= most) return ticks;
  }
  // No step fits, e.g. a window of several months at 8 labels.
  return {};
}

std::string FormatHoverTime(std::int64_t time) {
  const std::tm local = LocalTm(time);
  char text[48];
  std::snprintf(text, sizeof text, "%d月%d日 %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return text;
}

}  // namespace uikit

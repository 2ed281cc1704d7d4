#pragma once
// The arithmetic of a time chart, kept apart from any painter so that tests can read it: the
// value axis runs from 0 to a round maximum, the time axis over a window the caller sets, and
// its labels fall on whole local hours or local midnights. Times are unix seconds; labels and
// the hover time are in the process's local time zone.

#include <cstdint>
#include <string>
#include <vector>

#include "uikit/geometry.h"

namespace uikit {

// The smallest of 1, 2 and 5 × 10^n at or above `largest`; 1 when nothing above 0 was
// measured, so an empty chart still has an axis.
double NiceMaximum(double largest);

// Grid values from 0 up to `maximum` (a NiceMaximum) inclusive, in round steps: fifths of a
// 1 or a 5, quarters of a 2.
std::vector<double> ValueTicks(double maximum);

// A value as axis labels and the hover box write it: three significant digits, whole numbers
// from 100 up, no trailing zeros ("0.004", "0.25", "12.5", "1235").
std::string FormatValue(double value);

// Where a time and a value land inside the plot rectangle: `from` at the left edge, `to` at
// the right, 0 at the bottom and `maximum` at the top. Values below 0 sit on the bottom.
struct ChartScale {
  std::int64_t from = 0;
  std::int64_t to = 1;
  double maximum = 1;
  Rect plot;

  double X(std::int64_t time) const;
  double Y(double value) const;
};

struct TimeTick {
  std::int64_t time = 0;
  std::string label;
  friend bool operator==(const TimeTick&, const TimeTick&) = default;
};

// Labels for the time axis of [from, to]: up to a day and a half "HH:00" on whole hours every
// 1, 2, 3, 6 or 12 hours, beyond it "M/D" on midnights every 1, 2, 5, 10 or 15 days; the
// finest step that gives at most `most` labels (none when no step does). Steps are counted
// from local midnight and from a fixed day, so a label stays on its time while the window
// slides.
std::vector<TimeTick> TimeTicks(std::int64_t from, std::int64_t to, int most = 8);

// "12月13日 21:00".
std::string FormatHoverTime(std::int64_t time);

}  // namespace uikit

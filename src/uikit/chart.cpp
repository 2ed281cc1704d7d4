/*
 * Works out a chart's geometry and hover data from its rectangle, font size, window, series and
 * marks alone. PlotRect sets room for the labels, Scale pairs it with the window and ValueMaximum,
 * and the tick and hit queries read through them, so nothing is cached. SetSeries sorts points by
 * time, which SplitRuns and Unmeasured rely on; Hover only stores the pointer, and Hovered and
 * HoverLines hit-test it anew on each call.
 */
#include "uikit/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace uikit {
namespace {

std::optional<int> ParseFontSize(std::string_view value) {
  std::optional<int> size = ParseInt(value);
  if (!size || *size < 6 || *size > 72) return std::nullopt;
  return size;
}

const AttributeSetter<Chart> kChartSetters[] = {
    {"unit", &ParseAndSet<Chart, AsText, &Chart::SetUnit>},
    {"fontsize", &ParseAndSet<Chart, ParseFontSize, &Chart::SetFontSize>},
    {"plotcolor", &ParseAndSet<Chart, ParseColor, &Chart::SetPlotColor>},
    {"axiscolor", &ParseAndSet<Chart, ParseColor, &Chart::SetAxisColor>},
    {"gridcolor", &ParseAndSet<Chart, ParseColor, &Chart::SetGridColor>},
    {"textcolor", &ParseAndSet<Chart, ParseColor, &Chart::SetTextColor>},
};

// A NaN or infinite value counts as unmeasured like a missing one: it breaks a line, never raises
// the axis and is never hovered.
bool Measured(const ChartPoint& point) { return point.value && std::isfinite(*point.value); }

// The width of a digit as a part of the font's pixel size, near enough for the labels' room to
// be the same with and without a screen.
constexpr double kDigitWidth = 0.6;

}  // namespace

std::vector<ChartRun> SplitRuns(const std::vector<ChartPoint>& points, std::int64_t max_step) {
  std::vector<ChartRun> runs;
  std::optional<ChartRun> open;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!Measured(points[i])) {
      if (open) runs.push_back(*std::exchange(open, std::nullopt));
      continue;
    }
    // The previous point is measured whenever a run is open. With max_step 60 and times 0, 30, 120
    // the runs are [0, 2) and [2, 3).
    if (open && max_step > 0 && points[i].time - points[i - 1].time > max_step) {
      runs.push_back(*std::exchange(open, std::nullopt));
    }
    if (!open) open = ChartRun{i, i};
    open->end = i + 1;
  }
  if (open) runs.push_back(*open);
  return runs;
}

void Chart::SetSeries(std::vector<ChartSeries> series) {
  for (ChartSeries& one : series) {
    std::stable_sort(one.points.begin(), one.points.end(),
                     [](const ChartPoint& a, const ChartPoint& b) { return a.time < b.time; });
  }
  series_ = std::move(series);
  NeedPaint();
}

double Chart::ValueMaximum() const {
  // Starting at 0, a window with no data or only values of 0 or less gives NiceMaximum(0).
  double largest = 0;
  for (const ChartSeries& one : series_) {
    for (const ChartPoint& point : one.points) {
      if (Measured(point) && point.time >= from_ && point.time <= to_) largest = std::max(largest, *point.value);
    }
  }
  return NiceMaximum(largest);
}

std::vector<double> Chart::ValueTicks() const { return uikit::ValueTicks(ValueMaximum()); }

Rect Chart::PlotRect() const {
  std::size_t longest = 1;
  for (double value : ValueTicks()) longest = std::max(longest, FormatValue(value).size());
  // At font size 12 with three-character labels the room is round(3 × 12 × 0.6) = 22 pixels, so
  // the left margin is max(24, 34) = 34; the top keeps 28 pixels for the legend, the right 18 and
  // the bottom 24 for time labels.
  const int label_width = static_cast<int>(std::lround(longest * font_size_ * kDigitWidth));
  Rect plot = rect();
  plot.left += std::max(2 * font_size_, label_width + font_size_);
  plot.top += 2 * font_size_ + 4;
  plot.right -= font_size_ * 3 / 2;
  plot.bottom -= font_size_ + 12;
  // A control too small for its margins gets an empty plot instead of an inverted one; HitTest
  // then finds nothing.
  plot.right = std::max(plot.left, plot.right);
  plot.bottom = std::max(plot.top, plot.bottom);
  return plot;
}

ChartScale Chart::Scale() const { return ChartScale{from_, to_, ValueMaximum(), PlotRect()}; }

std::vector<TimeTick> Chart::Ticks() const {
  // A label ("00:00", "12/31") and the room between two.
  const int room = font_size_ * 9 / 2;
  return TimeTicks(from_, to_, std::max(2, PlotRect().width() / room));
}

std::vector<ChartRun> Chart::Runs(std::size_t series) const {
  return series < series_.size() ? SplitRuns(series_[series].points, max_step_) : std::vector<ChartRun>{};
}

bool Chart::HasData() const {
  for (const ChartSeries& one : series_) {
    for (const ChartPoint& point : one.points) {
      if (Measured(point) && point.time >= from_ && point.time <= to_) return true;
    }
  }
  return false;
}

std::vector<std::pair<std::int64_t, std::int64_t>> Chart::Unmeasured() const {
  std::vector<std::pair<std::int64_t, std::int64_t>> lines;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const std::vector<ChartPoint>& points = series_[i].points;
    for (const ChartRun& run : Runs(i)) lines.emplace_back(points[run.begin].time, points[run.end - 1].time);
  }
  std::sort(lines.begin(), lines.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> stretches;
  // `covered` is the latest time any line has reached; a gap from there to the next line's start
  // that is longer than max_step is reported, clipped to the window's end. With window 0..1000,
  // max_step 60 and lines [100, 300] and [250, 500], the stretches are [0, 100] and [500, 1000].
  std::int64_t covered = from_;
  auto add = [&](std::int64_t until) {
    if (std::min(until, to_) - covered > max_step_) stretches.emplace_back(covered, std::min(until, to_));
  };
  for (const auto& [begin, end] : lines) {
    add(begin);
    covered = std::max(covered, end);
  }
  add(to_);
  return stretches;
}

std::optional<ChartHit> Chart::HitTest(Point point) const {
  const ChartScale scale = Scale();
  const Rect& plot = scale.plot;
  // Vertically the pointer may be anywhere from the plot's top to the control's bottom, so the
  // time labels count; sideways it may reach kHitSlop beyond the plot.
  if (plot.empty() || point.y < plot.top || point.y >= rect().bottom || point.x < plot.left - kHitSlop ||
      point.x > plot.right + kHitSlop) {
    return std::nullopt;
  }
  // The point of `points` inside the window nearest to pixel `x`, within the slop.
  auto nearest = [&](const std::vector<ChartPoint>& points, double x) -> const ChartPoint* {
    const ChartPoint* best = nullptr;
    // Starting at kHitSlop + 0.5 accepts a distance of 6.4 pixels but not 6.5; on a tie the
    // earlier point stays.
    double best_distance = kHitSlop + 0.5;
    for (const ChartPoint& candidate : points) {
      if (!Measured(candidate) || candidate.time < from_ || candidate.time > to_) continue;
      const double distance = std::fabs(scale.X(candidate.time) - x);
      if (distance < best_distance) {
        best = &candidate;
        best_distance = distance;
      }
    }
    return best;
  };
  std::optional<std::int64_t> time;
  double time_distance = kHitSlop + 0.5;
  for (const ChartSeries& one : series_) {
    if (const ChartPoint* found = nearest(one.points, point.x)) {
      const double distance = std::fabs(scale.X(found->time) - point.x);
      if (distance < time_distance) {
        time = found->time;
        time_distance = distance;
      }
    }
  }
  // Where no point is near, a mark is a place to hover too.
  if (!time) {
    for (const ChartMark& mark : marks_) {
      const double distance = std::fabs(scale.X(mark.time) - point.x);
      if (distance < time_distance && mark.time >= from_ && mark.time <= to_) {
        time = mark.time;
        time_distance = distance;
      }
    }
  }
  if (!time) return std::nullopt;
  ChartHit hit{*time, {}, {}};
  const double x = scale.X(*time);
  // Each series contributes one value, in series order, taken from its point nearest the chosen
  // time's x; HoverLines relies on this to index values by series.
  for (const ChartSeries& one : series_) {
    const ChartPoint* found = nearest(one.points, x);
    hit.values.push_back(found ? found->value : std::nullopt);
  }
  for (std::size_t i = 0; i < marks_.size(); ++i) {
    if (std::fabs(scale.X(marks_[i].time) - x) <= kHitSlop) hit.marks.push_back(i);
  }
  return hit;
}

void Chart::Hover(std::optional<Point> point) {
  if (point == hover_) return;
  hover_ = point;
  NeedPaint();
}

std::optional<ChartHit> Chart::Hovered() const { return hover_ ? HitTest(*hover_) : std::nullopt; }

std::vector<std::string> Chart::HoverLines() const {
  const std::optional<ChartHit> hit = Hovered();
  if (!hit) return {};
  std::vector<std::string> lines{FormatHoverTime(hit->time)};
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const std::optional<double>& value = hit->values[i];
    lines.push_back(series_[i].name + " " + (value ? WithUnit(*value) : std::string("无数据")));
  }
  for (std::size_t mark : hit->marks) lines.push_back(marks_[mark].text);
  return lines;
}

std::string Chart::WithUnit(double value) const {
  if (unit_.empty()) return FormatValue(value);
  return FormatValue(value) + (unit_ == "%" ? "" : " ") + unit_;
}

AttributeResult Chart::ApplyAttribute(std::string_view name, std::string_view value) {
  if (auto result = ApplyFromTable(kChartSetters, *this, name, value)) return *result;
  return Control::ApplyAttribute(name, value);
}

}  // namespace uikit

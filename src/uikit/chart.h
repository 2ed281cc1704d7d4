#pragma once
// A time chart: lines of measured values over a time window the caller sets, a legend, a
// value axis from 0 to a round maximum above the data, and coloured marks on the time axis for
// events. Where nothing was measured a line breaks: at a point without a value, and between
// two points farther apart than `max_step` (the caller's measuring interval, with room).
// The control keeps where the pointer hovers, so the hover box can be read without a screen.
//
// Its parts are placed from its rectangle and font size alone, so that painting, hit tests
// and tests agree: the legend row on top, value labels on the left, time labels below and the
// plot in between. Series and data come from code; the look comes from the layout.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uikit/chart_scale.h"
#include "uikit/control.h"

namespace uikit {

struct ChartPoint {
  std::int64_t time = 0;         // unix seconds
  std::optional<double> value;  // nothing: no figure for that time
};

struct ChartSeries {
  std::string name;  // the legend's text
  Color color;
  std::vector<ChartPoint> points;
};

// An event at a time, such as the blame of a test.
struct ChartMark {
  std::int64_t time = 0;
  Color color;
  std::string text;
};

// Points [begin, end) of a series, drawn as one line (a dot when it holds one point).
struct ChartRun {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const ChartRun&, const ChartRun&) = default;
};

// The runs of points in time order: broken at a point without a value (or a value that is no
// number) and between neighbours more than `max_step` seconds apart (0: no such limit).
std::vector<ChartRun> SplitRuns(const std::vector<ChartPoint>& points, std::int64_t max_step);

// What the pointer is on: the time of the nearest point, each series' value there (nothing
// where that series has none near it) and the marks there, by index.
struct ChartHit {
  std::int64_t time = 0;
  std::vector<std::optional<double>> values;
  std::vector<std::size_t> marks;
};

class Chart : public Control {
 public:
  // How near, in pixels side to side, the pointer must come to a point or a mark.
  static constexpr int kHitSlop = 6;

  std::string_view kind() const override { return "Chart"; }

  std::int64_t from() const { return from_; }
  std::int64_t to() const { return to_; }
  void SetTimeWindow(std::int64_t from, std::int64_t to) {
    from_ = from;
    to_ = to;
    NeedPaint();
  }
  const std::vector<ChartSeries>& series() const { return series_; }
  // Sorts each series' points by time.
  void SetSeries(std::vector<ChartSeries> series);
  const std::vector<ChartMark>& marks() const { return marks_; }
  void SetMarks(std::vector<ChartMark> marks) { marks_ = std::move(marks); NeedPaint(); }
  std::int64_t max_step() const { return max_step_; }
  void SetMaxStep(std::int64_t seconds) { max_step_ = std::max<std::int64_t>(0, seconds); NeedPaint(); }

  const std::string& unit() const { return unit_; }
  void SetUnit(std::string unit) { unit_ = std::move(unit); NeedPaint(); }
  int font_size() const { return font_size_; }
  void SetFontSize(int pixels) { font_size_ = pixels; NeedPaint(); }
  Color plot_color() const { return plot_color_; }
  void SetPlotColor(Color color) { plot_color_ = color; NeedPaint(); }
  Color axis_color() const { return axis_color_; }
  void SetAxisColor(Color color) { axis_color_ = color; NeedPaint(); }
  Color grid_color() const { return grid_color_; }
  void SetGridColor(Color color) { grid_color_ = color; NeedPaint(); }
  Color text_color() const { return text_color_; }
  void SetTextColor(Color color) { text_color_ = color; NeedPaint(); }

  // The top of the value axis: NiceMaximum of the largest value inside the window.
  double ValueMaximum() const;
  Rect PlotRect() const;
  ChartScale Scale() const;
  std::vector<double> ValueTicks() const;
  // As many as fit the plot's width.
  std::vector<TimeTick> Ticks() const;
  std::vector<ChartRun> Runs(std::size_t series) const;
  // Whether any series has a value inside the window.
  bool HasData() const;
  // Stretches of the window longer than max_step where no series has a line: nothing was
  // measured then, by any series.
  std::vector<std::pair<std::int64_t, std::int64_t>> Unmeasured() const;

  // Nothing unless `point` lies over the plot or the time labels below it, within kHitSlop
  // pixels side to side of a point or a mark inside the window.
  std::optional<ChartHit> HitTest(Point point) const;
  void Hover(std::optional<Point> point) override;
  std::optional<ChartHit> Hovered() const;
  // The hover box: the time, then a line per series ("校园网 12.5 毫秒", "校园网 无数据"), then
  // one per mark there; empty when the pointer is on nothing.
  std::vector<std::string> HoverLines() const;
  // "12.5 毫秒", "3%".
  std::string WithUnit(double value) const;

 protected:
  AttributeResult ApplyAttribute(std::string_view name, std::string_view value) override;

 private:
  std::int64_t from_ = 0;
  std::int64_t to_ = 0;
  std::vector<ChartSeries> series_;
  std::vector<ChartMark> marks_;
  std::int64_t max_step_ = 0;
  std::string unit_;
  int font_size_ = 12;
  Color plot_color_{0xFFFFFFFF};
  Color axis_color_{0xFFB8C8DA};
  Color grid_color_{0xFFE6EDF5};
  Color text_color_{0xFF666666};
  std::optional<Point> hover_;
};

}  // namespace uikit

/*
 * Paints a chart control in layers, each reading the ChartScale that Chart::Scale gives and that
 * maps times and values to pixels within the plot rectangle. The grid, axis labels and axes come
 * first, then the legend row above the plot, the bands for unmeasured spans, the series lines, the
 * time marks and last the hover guide with its box. Every step sets its own pens and render hints.
 * PaintChart saves and restores the painter around the whole sequence, so the font it sets does
 * not leak to the caller.
 */
#include "uikit/qt/chart_painter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace uikit::qt {
namespace {

// Keeps the alpha channel, so translucent chart colors stay translucent.
QColor ToQColor(Color color) { return QColor(color.red(), color.green(), color.blue(), color.alpha()); }

// Sized by the chart's own font size, not the window's font table; the hover box asks for the bold
// form for its title line.
QFont ChartFont(const Chart& chart, bool bold = false) {
  QFont font;
  font.setFamilies({"Noto Sans CJK SC"});
  font.setPixelSize(chart.font_size());
  font.setBold(bold);
  return font;
}

// In pixels: the room between the plot and its labels and between legend entries, the
// swatches' sizes and the lines' width.
constexpr int kLabelGap = 6;
constexpr int kLegendGap = 18;
constexpr int kSwatchWidth = 16;
constexpr int kMarkWidth = 4;
constexpr qreal kLineWidth = 2.0;

void PaintGrid(QPainter& painter, const Chart& chart, const ChartScale& scale) {
  const Rect& plot = scale.plot;
  const Rect& box = chart.rect();
  const int line_height = QFontMetrics(painter.font()).height();
  // Straight one-pixel grid and axis lines stay sharp without antialiasing.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(QRect(plot.left, plot.top, plot.width(), plot.height()), ToQColor(chart.plot_color()));
  // Value labels are right-aligned in the column between the chart's left edge and kLabelGap
  // before the plot, and centered vertically on their grid line.
  for (double value : chart.ValueTicks()) {
    const int y = static_cast<int>(std::lround(scale.Y(value)));
    painter.setPen(ToQColor(chart.grid_color()));
    // Lines only strictly inside the plot are drawn, so a tick on an edge leaves that edge to the
    // axis line drawn below.
    if (y > plot.top && y < plot.bottom) painter.drawLine(plot.left, y, plot.right - 1, y);
    painter.setPen(ToQColor(chart.text_color()));
    painter.drawText(QRect(box.left, y - line_height / 2, plot.left - kLabelGap - box.left, line_height),
                     Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(FormatValue(value)));
  }
  const QFontMetrics metrics(painter.font());
  for (const TimeTick& tick : chart.Ticks()) {
    const int x = static_cast<int>(std::lround(scale.X(tick.time)));
    painter.setPen(ToQColor(chart.grid_color()));
    if (x > plot.left && x < plot.right) painter.drawLine(x, plot.top, x, plot.bottom - 1);
    const QString label = QString::fromStdString(tick.label);
    const int width = metrics.horizontalAdvance(label);
    // Each time label is centered on its tick and then shifted to stay inside the chart box, so
    // the first and last labels are not cut at the sides.
    const int left = std::clamp(x - width / 2, box.left, box.right - width);
    painter.setPen(ToQColor(chart.text_color()));
    painter.drawText(QRect(left, plot.bottom + kLabelGap, width, line_height), Qt::AlignCenter, label);
  }
  // The axes are drawn after the grid so they lie on top of it.
  painter.setPen(ToQColor(chart.axis_color()));
  painter.drawLine(plot.left, plot.top, plot.left, plot.bottom);
  painter.drawLine(plot.left, plot.bottom, plot.right - 1, plot.bottom);
}

// The unit over the value labels, then each series' swatch and name.
void PaintLegend(QPainter& painter, const Chart& chart, const Rect& plot) {
  const QFontMetrics metrics(painter.font());
  const int height = metrics.height();
  // Centers the legend row in the space above the plot. With the chart top at 0, the plot top at
  // 40 and a line height of 16, the row's top is 12.
  const int top = chart.rect().top + (plot.top - chart.rect().top - height) / 2;
  painter.setPen(ToQColor(chart.text_color()));
  const QString unit = QString::fromStdString(chart.unit());
  const int unit_width = metrics.horizontalAdvance(unit);
  // The unit is right-aligned against the same edge as the value labels, so it sits over their
  // column.
  painter.drawText(QRect(plot.left - kLabelGap - unit_width, top, unit_width, height), Qt::AlignRight | Qt::AlignVCenter,
                   unit);
  painter.setRenderHint(QPainter::Antialiasing, true);
  int left = plot.left + kLabelGap;
  for (const ChartSeries& series : chart.series()) {
    QPainterPath swatch;
    // A 4-pixel-high rounded swatch, centered on the text line.
    swatch.addRoundedRect(QRectF(left, top + height / 2.0 - 2, kSwatchWidth, 4), 2, 2);
    painter.fillPath(swatch, ToQColor(series.color));
    left += kSwatchWidth + kLabelGap;
    const QString name = QString::fromStdString(series.name);
    const int width = metrics.horizontalAdvance(name);
    painter.setPen(ToQColor(chart.text_color()));
    painter.drawText(QRect(left, top, width, height), Qt::AlignLeft | Qt::AlignVCenter, name);
    left += width + kLegendGap;
  }
  // Each kind of mark once, as far as the row has room.
  std::vector<const ChartMark*> shown;
  for (const ChartMark& mark : chart.marks()) {
    // A mark whose color and text match one already shown is skipped, so each kind of mark appears
    // once in the legend.
    if (std::any_of(shown.begin(), shown.end(),
                    [&](const ChartMark* other) { return other->color == mark.color && other->text == mark.text; })) {
      continue;
    }
    const QString text = QString::fromStdString(mark.text);
    const int width = metrics.horizontalAdvance(text);
    // The first mark that would run past the chart's right edge ends the row, and every mark after
    // it is dropped too, even a shorter one.
    if (left + kMarkWidth + kLabelGap + width > chart.rect().right - kLabelGap) break;
    shown.push_back(&mark);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(left, top + height / 2.0 - 6, kMarkWidth, 12), 2, 2);
    painter.fillPath(bar, ToQColor(mark.color));
    left += kMarkWidth + kLabelGap;
    painter.setPen(ToQColor(chart.text_color()));
    painter.drawText(QRect(left, top, width, height), Qt::AlignLeft | Qt::AlignVCenter, text);
    left += width + kLegendGap;
  }
}

// A light band with a word where nothing was measured, so a gap reads as one and not as a
// fault of the drawing; with no figures at all the chart's own text says why.
void PaintUnmeasured(QPainter& painter, const Chart& chart, const ChartScale& scale) {
  const Rect& plot = scale.plot;
  // The chart's own text replaces the fixed word only when the chart has no data at all and that
  // text is not empty.
  const QString word = QString::fromStdString(!chart.HasData() && !chart.text().empty() ? chart.text() : "无数据");
  QColor band = ToQColor(chart.grid_color());
  band.setAlpha(120);
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const auto& [begin, end] : chart.Unmeasured()) {
    // Starts one pixel inside the plot so the band never covers the left axis, and ends at the
    // plot's right edge; a span that maps to no width is skipped.
    const int left = std::max(plot.left + 1, static_cast<int>(std::lround(scale.X(begin))));
    const int right = std::min(plot.right, static_cast<int>(std::lround(scale.X(end))));
    if (right <= left) continue;
    const QRect area(left, plot.top, right - left, plot.height());
    painter.fillRect(area, band);
    painter.setPen(ToQColor(chart.text_color()));
    const QRect room = area.adjusted(4, 0, -4, 0);
    // The word is drawn only when its wrapped width fits inside the band with 4 pixels spare on
    // each side, so narrow bands stay blank.
    if (QFontMetrics(painter.font()).boundingRect(room, Qt::TextWordWrap, word).width() <= room.width()) {
      painter.drawText(room, Qt::AlignCenter | Qt::TextWordWrap, word);
    }
  }
}

void PaintSeries(QPainter& painter, const Chart& chart, const ChartScale& scale) {
  painter.save();
  const Rect& plot = scale.plot;
  // A line along the top or the bottom keeps its whole width.
  painter.setClipRect(QRect(plot.left, plot.top - 2, plot.width(), plot.height() + 3), Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (std::size_t i = 0; i < chart.series().size(); ++i) {
    const ChartSeries& series = chart.series()[i];
    QPen pen(ToQColor(series.color), kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // The brush matters only for the dot drawn for a lone point.
    painter.setBrush(ToQColor(series.color));
    for (const ChartRun& run : chart.Runs(i)) {
      QPolygonF line;
      // A run is a range [begin, end) into the series' points, and the point's value is
      // dereferenced without a check, so every point in a run must have a value.
      for (std::size_t p = run.begin; p < run.end; ++p) {
        const ChartPoint& point = series.points[p];
        line << QPointF(scale.X(point.time), scale.Y(*point.value));
      }
      // A figure alone between gaps would draw nothing as a line.
      if (line.size() == 1) {
        painter.drawEllipse(line.front(), kLineWidth, kLineWidth);
      } else {
        painter.drawPolyline(line);
      }
    }
  }
  painter.restore();
}

// A short bar across the time axis, and a faint line up through the plot to show the time.
void PaintMarks(QPainter& painter, const Chart& chart, const ChartScale& scale) {
  const Rect& plot = scale.plot;
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const ChartMark& mark : chart.marks()) {
    // Marks outside the chart's from–to span are skipped, so none is painted outside the plot.
    if (mark.time < chart.from() || mark.time > chart.to()) continue;
    const qreal x = std::round(scale.X(mark.time));
    QColor faint = ToQColor(mark.color);
    faint.setAlpha(90);
    painter.setPen(QPen(faint, 1, Qt::DashLine));
    // Rounding x and adding half a pixel puts the one-pixel dashed line on a pixel's center, so it
    // stays thin under antialiasing.
    painter.drawLine(QPointF(x + 0.5, plot.top), QPointF(x + 0.5, plot.bottom));
    QPainterPath bar;
    // A 4-wide, 12-high bar starting 7 pixels above the plot's bottom edge, so it straddles the
    // time axis.
    bar.addRoundedRect(QRectF(x - 1.5, plot.bottom - 7, kMarkWidth, 12), 2, 2);
    painter.fillPath(bar, ToQColor(mark.color));
  }
}

void PaintHover(QPainter& painter, const Chart& chart, const ChartScale& scale) {
  const std::optional<ChartHit> hit = chart.Hovered();
  if (!hit) return;
  const std::vector<std::string> lines = chart.HoverLines();
  const Rect& plot = scale.plot;
  const qreal x = scale.X(hit->time);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(ToQColor(chart.axis_color()), 1));
  painter.drawLine(QPointF(x, plot.top), QPointF(x, plot.bottom));
  for (std::size_t i = 0; i < chart.series().size(); ++i) {
    // A series with no value at the hovered time gets no dot.
    if (!hit->values[i]) continue;
    painter.setPen(QPen(ToQColor(chart.series()[i].color), kLineWidth));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(x, scale.Y(*hit->values[i])), 3.5, 3.5);
  }

  const QFont bold = ChartFont(chart, true);
  const QFontMetrics metrics(painter.font());
  const int line_height = metrics.height() + 2;
  const int swatch = chart.font_size() * 2 / 3;
  // The box is as wide as the wider of two things: the bold title line, or the widest value line
  // plus its swatch and gap.
  int width = QFontMetrics(bold).horizontalAdvance(QString::fromStdString(lines.front()));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    width = std::max(width, swatch + kLabelGap + metrics.horizontalAdvance(QString::fromStdString(lines[i])));
  }
  constexpr int kPadding = 8;
  const int box_width = width + 2 * kPadding;
  const int box_height = static_cast<int>(lines.size()) * line_height + 2 * kPadding;
  // Beside the guide line, on the side where the box fits.
  int left = static_cast<int>(x) + 12;
  // The box goes 12 pixels right of the guide line unless it would pass the chart's right edge.
  // For x at 300, a box 120 wide and a chart right edge at 400, 432 passes 398, so the box starts
  // at 168 on the left side.
  if (left + box_width > chart.rect().right - 2) left = static_cast<int>(x) - 12 - box_width;
  const QRectF box(left + 0.5, plot.top + 6.5, box_width, box_height);
  painter.setPen(QPen(ToQColor(chart.axis_color()), 1));
  painter.setBrush(QColor(255, 255, 255, 240));
  painter.drawRoundedRect(box, 4, 4);

  int top = static_cast<int>(box.top()) + kPadding;
  painter.setFont(bold);
  painter.setPen(QColor(0x33, 0x33, 0x33));
  painter.drawText(QRect(left + kPadding, top, width, line_height), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(lines.front()));
  // The bold font is used for the title only; the value lines go back to the normal font.
  painter.setFont(ChartFont(chart));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    top += line_height;
    // The series' lines come first, then the marks'.
    const std::size_t series = i - 1;
    // A line index past the series count takes its color from the hovered marks, which hit->marks
    // lists by index into chart.marks().
    const Color color = series < chart.series().size() ? chart.series()[series].color
                                                       : chart.marks()[hit->marks[series - chart.series().size()]].color;
    QPainterPath dot;
    dot.addRoundedRect(QRectF(left + kPadding, top + (line_height - swatch) / 2.0, swatch, swatch), 2, 2);
    painter.fillPath(dot, ToQColor(color));
    painter.setPen(QColor(0x33, 0x33, 0x33));
    painter.drawText(QRect(left + kPadding + swatch + kLabelGap, top, width, line_height),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(lines[i]));
  }
}

}  // namespace

void PaintChart(QPainter& painter, const Chart& chart) {
  const ChartScale scale = chart.Scale();
  // An empty plot rectangle paints nothing, not even the legend.
  if (scale.plot.empty()) return;
  painter.save();
  painter.setFont(ChartFont(chart));
  PaintGrid(painter, chart, scale);
  PaintLegend(painter, chart, scale.plot);
  PaintUnmeasured(painter, chart, scale);
  PaintSeries(painter, chart, scale);
  PaintMarks(painter, chart, scale);
  PaintHover(painter, chart, scale);
  painter.restore();
}

}  // namespace uikit::qt

#pragma once
// Paints a chart control with QPainter where its model placed the parts: the plot's ground
// and light grid, the axes with their labels and unit, the legend above the plot, one smooth
// line per run of each series, the marks on the time axis and, while the pointer is on a
// point, a guide line and a box with the time and every series' value.

#include "uikit/chart.h"

class QPainter;

namespace uikit::qt {

void PaintChart(QPainter& painter, const Chart& chart);

}  // namespace uikit::qt

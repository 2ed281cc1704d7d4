#pragma once
// What the history window draws from the kept records: the delay and loss of the three points
// over a span of time, where the trouble started as marks on the time axis, and a line for each
// rated run. A student should read it at a glance: one colour per point in both charts.
#include <cstdint>
#include <string>
#include <vector>

#include "diag/segment_blame.h"
#include "history/history_records.h"
#include "uikit/chart.h"

namespace ui {

enum class HistorySpan { kDay, kWeek, kMonth };

struct SpanWindow {
  std::int64_t from = 0, to = 0;  // unix seconds
  // Points farther apart than this are not joined: the client measures at its start, when the
  // network comes back and when asked, so a long silence is a gap, not a straight line.
  std::int64_t max_step = 0;
};
SpanWindow WindowOf(HistorySpan span, std::int64_t now);

struct HistoryCharts {
  std::vector<uikit::ChartSeries> delay;  // campus, carrier, destination, in milliseconds
  std::vector<uikit::ChartSeries> loss;   // the same, in percent
  std::vector<uikit::ChartMark> blames;   // one per test that named a segment
};
HistoryCharts ChartsOf(const std::vector<history::SegmentRecord>& records);

// Where a kept test found the trouble to start.
diag::Blame BlameOf(const history::SegmentRecord& record);

// "12月13日 21:05  全面测试  良好 85".
std::string RunLine(const history::RunRecord& run);

// What the window says while nothing is kept yet: when the first figures will come.
inline constexpr const char* kEmptyHistoryText =
    "还没有历史记录。每次分段诊断都会在这里留下一个点：客户端启动时、网络恢复时，"
    "或在网络报告中点击“重新诊断”之后。";

}  // namespace ui

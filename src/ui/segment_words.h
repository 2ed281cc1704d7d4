#pragma once
// How the window words a segment test, in one vocabulary for the report page and the trace
// page: the rich-text label of each rating, the tooltips, the tips for the segments that are
// not good (each line ending with the rich-text line break "<n>"), and the trace page's lines.
// A point that was not measured reads "未测" on both pages.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "diag/segment_blame.h"
#include "diag/segment_rating.h"

namespace ui {

// "<f 9><c 00FF00>良好</c></f>" and its siblings.
std::string RatingLabel(diag::Rating rating);
// The label of a point that was not measured, in grey.
std::string NotMeasuredLabel();
// One short line for the tips: "问题始于校园内网" and its siblings, "问题可能始于…" when the
// counts cannot make it certain; empty when no segment is blamed.
std::string ProblemStartText(const diag::Blame& blame);
// The plain-text tooltip of a segment's label: its figures and the rule behind its word, or why it
// was not measured; a segment after the one where the problem starts adds that its figures carry
// the upstream loss and delay, and its own share; then a line for each thing that may have
// spoiled the run ("测试时Wi-Fi信号弱").
std::string SegmentTooltip(diag::Segment segment, const diag::SegmentResults& results,
                           const diag::MeasuredPoints& measured = {}, const diag::Blame& blame = {},
                           const diag::Spoilers& spoilers = {});

// What the report page shows once a run is complete.
struct SegmentVerdicts {
  std::string lan_label;  // lanscore: the campus segment
  std::string wan_label;  // wanscore: the carrier segment
  std::string idc_label;  // idcscore: the destination segment
  std::string lan_tooltip;
  std::string wan_tooltip;
  std::string idc_tooltip;
  std::string tips;  // report_tips: where the problem starts, then a line per segment not good
};
SegmentVerdicts SegmentVerdictTexts(const diag::SegmentResults& results, const diag::MeasuredPoints& measured = {},
                                    const diag::Blame& blame = {}, const diag::Spoilers& spoilers = {});

// The plain word of a label ("良好", "未测"), for the log.
std::string LabelWord(const std::string& label);

// resultLine1 to resultLine4 of the trace page: the gateway, the campus, the carrier and the
// destination.
std::array<std::string, 4> TraceVerdictLines(const diag::SegmentResults& results,
                                             const diag::MeasuredPoints& measured = {});
// The ratings behind those lines; none where the point was not measured.
std::array<std::optional<diag::Rating>, 4> TraceVerdictRatings(const diag::SegmentResults& results,
                                                              const diag::MeasuredPoints& measured = {});
// The colour a line of the trace page is written in: green, amber, red, or grey for none.
std::uint32_t TraceLineColor(std::optional<diag::Rating> rating);

}  // namespace ui

#pragma once
// How the report page words a segment test: a rating per segment from its loss and delay, the
// rich-text label of each rating, and the tips for the segments that are not good (each line
// ending with the rich-text line break "<n>").
//
// Each point's figures are end to end from the PC, so loss inside the campus also shows at the
// carrier and the destination. A segment's own share (what it adds to the point before it: the
// PC, the campus exit, the carrier point) tells where the trouble starts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace diag {

enum class Segment { kCampus, kCarrier, kDestination };
enum class Rating { kGood, kFair, kCongested };

struct SegmentResults {
  std::int32_t gateway_loss = 0, gateway_delay = 0;
  std::int32_t campus_loss = 0, campus_delay = 0;
  std::int32_t carrier_loss = 0, carrier_delay = 0;
  std::int32_t destination_loss = 0, destination_delay = 0;
};

Rating RateSegment(Segment segment, std::int32_t loss, std::int32_t delay);

// "good", "fair" or "congested", for scripts.
const char* RatingName(Rating rating);

// The label text of a rating: "<f 9><c 00FF00>良好</c></f>" and its siblings.
std::string RatingLabel(Rating rating);

// Which points had an address to measure. One without keeps loss 0 and delay 0 in
// SegmentResults, yet nothing was measured there, so it gets no rating.
struct MeasuredPoints {
  bool campus_exit = true;  // false: no campus exit was found
  bool destination = true;  // false: the destination did not resolve
};

// The label of a point that was not measured, in grey.
std::string NotMeasuredLabel();

// A segment's own share of its point's figures.
struct SegmentShare {
  bool known = false;  // false: its point or the one before was not measured, or the one before lost everything
  std::int32_t loss = 0;   // percent: 1 - (1 - loss here) / (1 - loss before), rounded, never below 0
  std::int32_t delay = 0;  // milliseconds: delay here - delay before, never below 0
  Rating rating = Rating::kGood;  // of the own figures; meaningful only when known
};

struct SegmentShares {
  std::array<SegmentShare, 3> segments;  // indexed by Segment
  std::optional<Segment> problem_start;   // the first known segment whose own figures are not good
  const SegmentShare& operator[](Segment segment) const { return segments[static_cast<std::size_t>(segment)]; }
};

SegmentShares SegmentOwnShares(const SegmentResults& results, const MeasuredPoints& measured = {});

// One short line for the tips: "问题始于校园内网" and its siblings.
std::string ProblemStartText(Segment segment);

// The plain-text tooltip of a segment's label: its figures and the rule behind its word, or why it
// was not measured; a segment after the one where the problem starts adds that its figures carry
// the upstream loss and delay, and its own share.
std::string SegmentTooltip(Segment segment, const SegmentResults& results, const MeasuredPoints& measured = {});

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

SegmentVerdicts SegmentVerdictTexts(const SegmentResults& results, const MeasuredPoints& measured = {});

}  // namespace diag

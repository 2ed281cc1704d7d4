#pragma once
// How the report page words a segment test: a rating per segment from its loss and delay, the
// rich-text label of each rating, and the tips for the segments that are not good (each line
// ending with the rich-text line break "<n>").

#include <cstdint>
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

// What the report page shows once a run is complete.
struct SegmentVerdicts {
  std::string lan_label;  // lanscore: the campus segment
  std::string wan_label;  // wanscore: the carrier segment
  std::string idc_label;  // idcscore: the destination segment
  std::string tips;       // report_tips
};

SegmentVerdicts SegmentVerdictTexts(const SegmentResults& results);

}  // namespace diag

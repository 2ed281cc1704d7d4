#pragma once
// A segment test's figures judged: a rating per segment from its loss and delay, and each
// segment's own share of them. The words the window shows for them are the window's.
//
// Each point's figures are end to end from the PC, so loss inside the campus also shows at the
// carrier and the destination. A segment's own share (what it adds to the point before it: the
// PC, the campus exit, the carrier point) tells where the trouble starts.

#include <array>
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

// A segment is good below both its good bounds and congested above either congested bound.
struct SegmentLimits {
  std::int32_t good_loss, congested_loss;    // percent
  std::int32_t good_delay, congested_delay;  // milliseconds
};
SegmentLimits LimitsOf(Segment segment);
Rating RateSegment(Segment segment, std::int32_t loss, std::int32_t delay);
// The campus gateway, one hop from the PC, is held to stricter bounds than the campus segment.
Rating RateGateway(std::int32_t loss, std::int32_t delay);

// "good", "fair" or "congested", for scripts.
const char* RatingName(Rating rating);

// Which points had an address to measure. One without keeps loss 0 and delay 0 in
// SegmentResults, yet nothing was measured there, so it gets no rating.
struct MeasuredPoints {
  bool campus_exit = true;  // false: no campus exit was found
  bool destination = true;  // false: the destination did not resolve
};

// The far end of a segment: its figures end to end from the PC.
struct SegmentPoint {
  std::int32_t loss = 0, delay = 0;
  bool measured = true;
};
SegmentPoint PointOf(Segment segment, const SegmentResults& results, const MeasuredPoints& measured = {});

// A segment's own share of its point's figures.
struct SegmentShare {
  bool known = false;  // false: its point or the one before was not measured, or the one before lost everything
  std::int32_t loss = 0;   // percent: 1 - (1 - loss here) / (1 - loss before), rounded, never below 0
  std::int32_t delay = 0;  // milliseconds: delay here - delay before, never below 0
  Rating rating = Rating::kGood;  // of the own figures; meaningful only when known
};

struct SegmentShares {
  std::array<SegmentShare, 3> segments;  // indexed by Segment
  const SegmentShare& operator[](Segment segment) const { return segments[static_cast<std::size_t>(segment)]; }
};

SegmentShares SegmentOwnShares(const SegmentResults& results, const MeasuredPoints& measured = {});

}  // namespace diag

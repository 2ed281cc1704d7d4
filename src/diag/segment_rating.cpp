/*
 * Rates each segment from its loss and delay against bounds of its own, and works out what each
 * segment adds to the figures of the point before it. PointOf maps a segment to its far point's
 * end-to-end figures, PointBefore steps back one point, ShareOf turns the two into an own loss and
 * delay and rates them, and SegmentOwnShares does this for the three segments.
 */
#include "diag/segment_rating.h"

#include <algorithm>

namespace diag {
namespace {

// The order matches the enum values of Segment, so the cast in SegmentOwnShares puts each share at
// its own index.
constexpr Segment kSegments[] = {Segment::kCampus, Segment::kCarrier, Segment::kDestination};

// The near end: the PC itself loses nothing and answers at once.
SegmentPoint PointBefore(Segment segment, const SegmentResults& r, const MeasuredPoints& measured) {
  // The campus has no earlier point, so it gets a default SegmentPoint: loss 0, delay 0, measured.
  switch (segment) {
    case Segment::kCampus: return {};
    case Segment::kCarrier: return PointOf(Segment::kCampus, r, measured);
    case Segment::kDestination: break;
  }
  return PointOf(Segment::kCarrier, r, measured);
}

SegmentShare ShareOf(Segment segment, const SegmentResults& r, const MeasuredPoints& measured) {
  SegmentPoint here = PointOf(segment, r, measured);
  SegmentPoint before = PointBefore(segment, r, measured);
  SegmentShare share;
  // A point before with loss 100 would make rest 0 and divide by zero, so such a share stays
  // unknown, as does one with either point unmeasured.
  if (!here.measured || !before.measured || before.loss >= 100) return share;
  share.known = true;
  // 1 - (1 - here) / (1 - before) in percent, rounded half up; a point that loses less than the
  // one before it (routers answering echoes at a lower priority) adds nothing.
  std::int32_t rise = std::max(0, here.loss - before.loss);
  std::int32_t rest = 100 - before.loss;
  // Integer form of the rounded ratio; for example, before 20 and here 30 give rise 10 and rest
  // 80, so (2000 + 80) / 160 = 13, which is 12.5 % rounded up.
  share.loss = std::min(100, (200 * rise + rest) / (2 * rest));
  // A far point that answers faster than the one before it gives delay 0, not a negative share.
  share.delay = std::max(0, here.delay - before.delay);
  share.rating = RateSegment(segment, share.loss, share.delay);
  return share;
}

}  // namespace

SegmentLimits LimitsOf(Segment segment) {
  switch (segment) {
    // In field order: good loss, congested loss, good delay, congested delay.
    case Segment::kCampus: return {20, 30, 20, 100};
    case Segment::kCarrier: return {20, 30, 50, 200};
    case Segment::kDestination: break;
  }
  return {20, 30, 100, 300};
}

SegmentPoint PointOf(Segment segment, const SegmentResults& r, const MeasuredPoints& measured) {
  switch (segment) {
    case Segment::kCampus: return {r.campus_loss, r.campus_delay, measured.campus_exit};
    case Segment::kCarrier: return {r.carrier_loss, r.carrier_delay, true};
    case Segment::kDestination: break;
  }
  return {r.destination_loss, r.destination_delay, measured.destination};
}

Rating RateSegment(Segment segment, std::int32_t loss, std::int32_t delay) {
  const SegmentLimits limits = LimitsOf(segment);
  // A value equal to a good bound is not good and one equal to a congested bound is not congested;
  // for the campus, loss 20 with delay 100 rates fair, and delay 101 rates congested.
  if (loss < limits.good_loss && delay < limits.good_delay) return Rating::kGood;
  if (loss > limits.congested_loss || delay > limits.congested_delay) return Rating::kCongested;
  return Rating::kFair;
}

Rating RateGateway(std::int32_t loss, std::int32_t delay) {
  if (loss < 10 && delay < 10) return Rating::kGood;
  if (loss > 20 || delay > 20) return Rating::kCongested;
  return Rating::kFair;
}

const char* RatingName(Rating rating) {
  switch (rating) {
    case Rating::kGood: return "good";
    case Rating::kFair: return "fair";
    case Rating::kCongested: break;
  }
  return "congested";
}

SegmentShares SegmentOwnShares(const SegmentResults& results, const MeasuredPoints& measured) {
  SegmentShares shares;
  for (Segment segment : kSegments) {
    // The cast relies on Segment's values being 0, 1 and 2, the indexes of segments.
    shares.segments[static_cast<std::size_t>(segment)] = ShareOf(segment, results, measured);
  }
  return shares;
}

}  // namespace diag

#include "netprobe/segment_blame.h"

namespace netprobe {
namespace {

struct Point {
  std::int32_t loss, delay;
  bool measured;
};

Point PointOf(diag::Segment segment, const diag::SegmentResults& r, const diag::MeasuredPoints& measured) {
  switch (segment) {
    case diag::Segment::kCampus: return {r.campus_loss, r.campus_delay, measured.campus_exit};
    case diag::Segment::kCarrier: return {r.carrier_loss, r.carrier_delay, true};
    case diag::Segment::kDestination: break;
  }
  return {r.destination_loss, r.destination_delay, measured.destination};
}

}  // namespace

diag::MeasuredPoints MeasuredPointsOf(const diag::SegmentReport& report) {
  return diag::MeasuredPoints{report.campus_exit != 0, report.destination != 0};
}

std::optional<diag::Segment> Blame(const diag::SegmentResults& results, const diag::MeasuredPoints& measured) {
  const diag::SegmentShares shares = diag::SegmentOwnShares(results, measured);
  for (diag::Segment segment : {diag::Segment::kCampus, diag::Segment::kCarrier, diag::Segment::kDestination}) {
    const diag::SegmentShare& own = shares[segment];
    if (own.known) {
      if (own.rating != diag::Rating::kGood) return segment;
      continue;
    }
    const Point point = PointOf(segment, results, measured);
    if (point.measured && diag::RateSegment(segment, point.loss, point.delay) != diag::Rating::kGood) return segment;
  }
  return std::nullopt;
}

const char* BlameName(std::optional<diag::Segment> segment) {
  if (!segment) return "none";
  switch (*segment) {
    case diag::Segment::kCampus: return "campus";
    case diag::Segment::kCarrier: return "carrier";
    case diag::Segment::kDestination: break;
  }
  return "destination";
}

}  // namespace netprobe

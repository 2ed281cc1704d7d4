/*
 * Picks the segment of a segment test to blame and names it for the command line. It works from
 * the report's end-to-end figures per point and which points were measured.
 */
#include "netprobe/segment_blame.h"

namespace netprobe {
diag::MeasuredPoints MeasuredPointsOf(const diag::SegmentReport& report) {
  // Only a nonzero address makes a point count as measured. For example, campus_exit 0 gives a
  // campus point that is not measured, whatever destination holds.
  return diag::MeasuredPoints{report.campus_exit != 0, report.destination != 0};
}

std::optional<diag::Segment> Blame(const diag::SegmentResults& results, const diag::MeasuredPoints& measured) {
  const diag::SegmentShares shares = diag::SegmentOwnShares(results, measured);
  // The order matters: the first failing segment is returned, so a bad campus hides a bad carrier
  // behind it.
  for (diag::Segment segment : {diag::Segment::kCampus, diag::Segment::kCarrier, diag::Segment::kDestination}) {
    const diag::SegmentShare& own = shares[segment];
    if (own.known) {
      if (own.rating != diag::Rating::kGood) return segment;
      continue;
    }
    // When the own share is unknown, the point's end-to-end figures are rated against this segment
    // instead. A point that was not measured is skipped here, never blamed.
    const diag::SegmentPoint point = diag::PointOf(segment, results, measured);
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

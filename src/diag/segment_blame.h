#pragma once
// Where the trouble of a segment test starts, and how sure the counts make that.
//
// Ten requests per point cannot tell 10 % loss from 30 %: a segment is named for certain only
// when its own share is bad beyond sampling noise, at 95 %. Loss carried on to every later
// point is put on the first segment from which they all show it, with their counts pooled; a
// point whose loss or delay the points behind it do not have is answering slowly itself (a
// router that rate-limits echo requests), and that is no trouble of the path.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "diag/segment_rating.h"

namespace diag {

// What one point's echo series saw.
struct PointSamples {
  std::uint32_t sent = 0;                     // answered or lost
  std::vector<std::uint32_t> round_trips_us;  // one per answered request
  bool operator==(const PointSamples&) const = default;
};
// In the order gateway, campus exit, carrier, destination; the blame does not use the gateway,
// which lies inside the campus segment.
using SegmentSamples = std::array<PointSamples, 4>;

enum class Confidence { kCertain, kUncertain };

// What else may have spoiled the run, as the host check and the traffic meter saw it.
struct Spoilers {
  bool weak_wifi = false;
  bool busy_cpu = false;
  bool own_traffic = false;  // the PC itself moved much data while it measured
};

struct Blame {
  std::optional<Segment> segment;  // empty: no segment is to blame
  // Certain: named beyond sampling noise. Uncertain: the best guess the counts allow, or, with
  // no segment, figures that looked bad at some point yet are not the path's.
  Confidence confidence = Confidence::kCertain;
};

// The first segment whose own share is not good; certain when that is beyond noise. With no
// such segment but a point whose figures (as the points behind it confirm them) are not good,
// that point's segment, uncertain. A campus blamed while the Wi-Fi signal was weak is uncertain:
// the trouble may be the air.
Blame BlameSegment(const SegmentSamples& samples, const MeasuredPoints& measured, const Spoilers& spoilers = {});

// "campus", "carrier", "destination", or "none".
const char* BlameName(std::optional<Segment> segment);
// "certain" or "uncertain".
const char* ConfidenceName(Confidence confidence);

}  // namespace diag

#pragma once
// Where the trouble of a segment test starts, as the command line names it. Each point's figures
// run end to end from the PC, so a congested campus makes every later point look congested too;
// a segment is blamed for its own share, the first one not good in path order.

#include <optional>

#include "diag/segment_rating.h"
#include "diag/segment_run.h"

namespace netprobe {

// A point whose address stayed 0 (no campus exit found, a destination that does not resolve)
// was not measured, whatever figures it shows.
diag::MeasuredPoints MeasuredPointsOf(const diag::SegmentReport& report);

// The first segment whose own share is not good. A segment whose share cannot be told apart
// (the point before it was not measured) is blamed for its whole figures instead, so a
// congested carrier behind an unmeasured campus is not passed over.
std::optional<diag::Segment> Blame(const diag::SegmentResults& results, const diag::MeasuredPoints& measured);

// "campus", "carrier", "destination", or "none" when every measured segment is good.
const char* BlameName(std::optional<diag::Segment> segment);

}  // namespace netprobe

#pragma once
// A segment test's figures at the campus exit, the carrier and the destination.
#include "diag/segment_rating.h"

namespace diag {

inline SegmentResults Figures(std::int32_t campus_loss, std::int32_t campus_delay, std::int32_t carrier_loss,
                              std::int32_t carrier_delay, std::int32_t destination_loss, std::int32_t destination_delay) {
  SegmentResults results;
  results.campus_loss = campus_loss;
  results.campus_delay = campus_delay;
  results.carrier_loss = carrier_loss;
  results.carrier_delay = carrier_delay;
  results.destination_loss = destination_loss;
  results.destination_delay = destination_delay;
  return results;
}

}  // namespace diag

/*
 * Keeps the adapter index and byte count of the previous reading and returns the growth since
 * then.
 */
#include "diag/traffic_meter.h"

namespace diag {

std::uint32_t TrafficMeter::Tick(const std::vector<util::AdapterInfo>& adapters) {
  std::uint32_t index = 0;
  std::uint32_t bytes = 0;
  for (const auto& adapter : adapters) {
    if (adapter.up && !adapter.gateway.empty()) {
      index = adapter.index;
      bytes = adapter.received_bytes;
      break;
    }
  }
  // With 1000 bytes before on the same adapter, 5000 now gives 4000 and 500 now gives 0; a
  // previous count of 0 marks a first reading.
  const bool comparable = index == previous_index_ && bytes >= previous_bytes_ && previous_bytes_ != 0;
  const std::uint32_t rate = comparable ? bytes - previous_bytes_ : 0;
  previous_index_ = index;
  previous_bytes_ = bytes;
  return rate;
}

}  // namespace diag

#pragma once
// Bytes received in the last second by the machine's main adapter: the first adapter that is up
// and has a gateway. A first reading, a change of adapter or a counter that went backwards
// (wrapped or reset) gives 0, never a made-up figure.
#include <cstdint>
#include <vector>

#include "util/adapters.h"

namespace diag {

// A main adapter receiving this much a second is busy with the user's own traffic: a test then
// waits, and a measurement made meanwhile says so.
inline constexpr std::uint32_t kBusyLineRate = 51200;

class TrafficMeter {
 public:
  // One reading per second; returns the rate in bytes per second.
  std::uint32_t Tick(const std::vector<util::AdapterInfo>& adapters);

 private:
  std::uint32_t previous_index_ = 0;
  std::uint32_t previous_bytes_ = 0;
};

}  // namespace diag

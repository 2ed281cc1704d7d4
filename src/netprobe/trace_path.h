#pragma once
// What a trace shows a person. All 32 time-to-lives are probed at once, and every one past the
// destination is answered by the destination itself; like traceroute, the path ends at the
// destination's first reply.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "diag/trace_hops.h"

namespace netprobe {

struct TracePath {
  std::vector<diag::HopEntry> hops;  // hops[i] has time-to-live i + 1
  bool reached = false;              // the last hop is the destination's reply
};

// Up to the first reply. Without one, up to the first hop after the last that answered, so the
// hop where the path goes quiet, or is refused, shows once.
TracePath PathToDestination(const std::array<diag::HopEntry, diag::kHopCount>& hops);

// A status in words: "reply", "time exceeded", "no answer", "host unreachable", ...
std::string StatusWords(std::int32_t status);

}  // namespace netprobe

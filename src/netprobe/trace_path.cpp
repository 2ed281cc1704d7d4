/*
 * Cuts a probe of every time-to-live down to the hops a person should see, and turns hop status
 * codes into words for the trace table.
 */
#include "netprobe/trace_path.h"

#include <algorithm>

namespace netprobe {

TracePath PathToDestination(const std::array<diag::HopEntry, diag::kHopCount>& hops) {
  TracePath path;
  std::size_t last_answered = 0;  // one past it
  for (std::size_t i = 0; i < hops.size(); ++i) {
    if (!hops[i].answered) continue;
    last_answered = i + 1;
    // The scan stops at the first success, so later hops, which the destination also answers,
    // never move last_answered.
    if (hops[i].last_status == diag::kStatusSuccess) {
      path.reached = true;
      break;
    }
  }
  // When unreached, one hop past the last answer is kept, capped at the array size. With hops 1 to
  // 3 answered, shown is 4. With none answered, shown is 1, the first hop alone.
  const std::size_t shown = path.reached ? last_answered : std::min(last_answered + 1, hops.size());
  path.hops.assign(hops.begin(), hops.begin() + static_cast<std::ptrdiff_t>(shown));
  return path;
}

std::string StatusWords(std::int32_t status) {
  switch (status) {
    case diag::kStatusSuccess: return "reply";
    case diag::kStatusTtlExpiredTransit: return "time exceeded";
    case diag::kStatusTtlExpiredReassembly: return "time exceeded in reassembly";
    case diag::kStatusTimedOut: return "no answer";
    case diag::kStatusDestinationNetUnreachable: return "network unreachable";
    // The three codes right after network unreachable are read as host, protocol and port
    // unreachable, in that order.
    case diag::kStatusDestinationNetUnreachable + 1: return "host unreachable";
    case diag::kStatusDestinationNetUnreachable + 2: return "protocol unreachable";
    case diag::kStatusDestinationNetUnreachable + 3: return "port unreachable";
    case diag::kStatusBadDestination: return "bad destination";
    case diag::kStatusGeneralFailure: return "general failure";
    default: break;
  }
  // Any code not listed is shown as its number, prefixed by "status ".
  return "status " + std::to_string(status);
}

}  // namespace netprobe

#pragma once
// A parallel traceroute: 32 hop workers at once, each probing its own time-to-live up to three
// times a second apart, all sharing one echo context. The table is shared with the workers, so
// one that is still probing when the trace stops waiting writes into a table that stays alive.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "diag/echo_series.h"

namespace diag {

inline constexpr int kHopCount = 32;

struct TraceTimings {
  EchoTimings probe{kEchoTimeout, std::chrono::milliseconds(1000), 3};  // attempts per hop
  std::chrono::milliseconds limit{5000};                                // for the whole trace
};

struct HopEntry {
  bool answered = false;
  std::uint32_t responder = 0;  // network byte order
  std::int32_t last_status = kStatusDestinationNetUnreachable;
  std::uint32_t unanswered = 0;
  std::uint32_t round_trip_us = 0;  // of the answer, when answered
};

struct HopTable {
  std::uint32_t destination = 0;
  mutable std::mutex lock;  // guards entries
  std::array<HopEntry, kHopCount> entries;

  std::array<HopEntry, kHopCount> Snapshot() const {
    std::lock_guard<std::mutex> guard(lock);
    return entries;
  }
};

// Waits for every worker, or for the time limit, whichever comes first.
std::shared_ptr<HopTable> TraceHops(std::uint32_t destination, std::shared_ptr<EchoProbe> probe,
                                    const TraceTimings& timings = {});

// Probes time-to-live hop_index + 1 until it is answered, fails or has had its attempts.
void RunHopWorker(HopTable& table, int hop_index, std::uint32_t destination, EchoProbe& probe,
                  const TraceTimings& timings);

}  // namespace diag

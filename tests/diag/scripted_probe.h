#pragma once
// An echo probe that answers from a script instead of the network, so series, hop workers and
// whole segment runs are tested from tables. It answers at once; every request is recorded.

#include <arpa/inet.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <mutex>
#include <utility>

#include "diag/echo_probe.h"
#include "diag/targets.h"

namespace diag {

inline std::uint32_t Address(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return address.s_addr;
}

inline EchoResult Answer(const char* responder, std::uint32_t round_trip_ms, std::int32_t status = kStatusSuccess) {
  return EchoResult{EchoOutcome::kAnswered, status, Address(responder), round_trip_ms, round_trip_ms * 1000};
}
// An answer timed to the microsecond; its whole milliseconds are cut off as the echo context does.
inline EchoResult AnswerAfter(const char* responder, std::chrono::microseconds round_trip,
                              std::int32_t status = kStatusSuccess) {
  const auto us = static_cast<std::uint32_t>(round_trip.count());
  return EchoResult{EchoOutcome::kAnswered, status, Address(responder), us / 1000, us};
}
inline EchoResult Lost() { return EchoResult{EchoOutcome::kLost, kStatusTimedOut, 0, 0}; }
inline EchoResult Unreachable() { return EchoResult{EchoOutcome::kFailed, kStatusDestinationNetUnreachable + 1, 0, 0}; }

class ScriptedProbe : public EchoProbe {
 public:
  // `attempt` counts the requests already made with this destination and time-to-live.
  using Script = std::function<EchoResult(std::uint32_t destination, int ttl, int attempt)>;

  explicit ScriptedProbe(Script script) : script_(std::move(script)) {}

  EchoResult SendEcho(std::uint32_t destination, int ttl, std::chrono::milliseconds) override {
    int attempt = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      attempt = requests_[{destination, ttl}]++;
    }
    return script_(destination, ttl, attempt);
  }

  int Requests(std::uint32_t destination, int ttl) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = requests_.find({destination, ttl});
    return found == requests_.end() ? 0 : found->second;
  }
  int TotalRequests() const {
    std::lock_guard<std::mutex> guard(lock_);
    int total = 0;
    for (const auto& [key, count] : requests_) total += count;
    return total;
  }

 private:
  Script script_;
  mutable std::mutex lock_;
  std::map<std::pair<std::uint32_t, int>, int> requests_;
};

// A made-up network: the trace towards `resolver` meets `hops` one time-to-live after the other
// and then the resolver; a trace towards a destination of `routes` meets that route's hops, the
// last being the destination itself; each echo series target answers from its own script (one
// result per request), an address without one is unreachable.
struct ScriptedNetwork {
  std::vector<const char*> hops;
  std::map<std::string, std::vector<EchoResult>> series;
  std::map<std::string, std::vector<std::pair<const char*, std::uint32_t>>> routes;  // (hop, its delay in ms)
};

inline std::shared_ptr<ScriptedProbe> NetworkProbe(const char* resolver, const ScriptedNetwork& network) {
  return std::make_shared<ScriptedProbe>([resolver, network](std::uint32_t destination, int ttl, int attempt) {
    if (ttl != 64) {
      if (auto route = network.routes.find(DottedAddress(destination)); route != network.routes.end()) {
        const auto& hops = route->second;
        const std::size_t hop = std::min(static_cast<std::size_t>(ttl), hops.size()) - 1;
        return Answer(hops[hop].first, hops[hop].second, hop + 1 < hops.size() ? kStatusTtlExpiredTransit : kStatusSuccess);
      }
      if (destination != Address(resolver)) return Unreachable();
      if (ttl <= static_cast<int>(network.hops.size())) return Answer(network.hops[ttl - 1], 1, kStatusTtlExpiredTransit);
      return Answer(resolver, 1);
    }
    auto found = network.series.find(DottedAddress(destination));
    if (found == network.series.end() || attempt >= static_cast<int>(found->second.size())) return Unreachable();
    return found->second[static_cast<std::size_t>(attempt)];
  });
}

}  // namespace diag

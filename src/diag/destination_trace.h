#pragma once
// The trace test towards the host the user typed: a parallel traceroute to that host, its hops
// told in hop order, then an echo series to it with its mean delay told as it grows.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "diag/echo_series.h"
#include "diag/icmp_echo.h"
#include "diag/trace_hops.h"
#include "util/child_process.h"

namespace diag {

// What a trace test tells as it goes; called from the run's threads, in this order: the hops in
// hop order (1, 2, ...) up to the first one the destination answered (when none did, up to the last
// hop that answered at all), then TraceDone, then PingProgress zero or more times, then PingDone once.
class TraceObserver {
 public:
  virtual ~TraceObserver() = default;
  virtual void Hop(int hop, const std::string& address, std::int32_t delay_ms) = 0;  // "*" and -1: no answer
  virtual void TraceDone(int hops) = 0;
  virtual void PingProgress(std::uint32_t delay_ms) = 0;           // the mean so far
  virtual void PingDone(std::optional<std::uint32_t> delay_ms) = 0;  // empty: nothing answered
  virtual void Failed(const std::string& why) = 0;  // the host does not resolve or no echo facility; nothing else follows
};

struct DestinationTraceParams {
  std::string destination;                 // host name or dotted address the user typed
  EchoContext::Mode mode = EchoContext::Mode::kAny;
  std::shared_ptr<EchoProbe> probe;        // null: the run opens an echo context of `mode`
  TraceTimings trace;
  EchoTimings echo;
  std::shared_ptr<TraceObserver> observer;  // required
  std::shared_ptr<util::CancelEvent> cancel; // may be null; when signalled the run stops early and tells nothing more
};

// Runs on the calling thread.
void RunDestinationTrace(const DestinationTraceParams& params);
// Runs it on a thread of its own; returns at once. When no thread can start, the observer hears
// Failed on the calling thread.
void StartDestinationTrace(DestinationTraceParams params);

}  // namespace diag

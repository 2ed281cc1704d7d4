#pragma once
// One segment test: trace towards the carrier's resolver, take hop 1 as the campus gateway and
// the last private hop as the campus exit, then measure gateway, campus exit, resolver and the
// diagnosis destination at once with echo series, store the figures and tell the window.
//
// Runs may overlap; what they share (the figures, the destination, the campus exit) lives in
// one SegmentState behind one lock, never held while a run waits or sends.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "diag/icmp_echo.h"
#include "diag/segment_blame.h"
#include "diag/segment_rating.h"
#include "diag/trace_hops.h"
#include "loop/message_loop.h"

namespace diag {

inline constexpr std::uint32_t kMsgSegmentDone = 1141;

class SegmentState {
 public:
  SegmentResults Results() const;
  std::string Destination() const;
  void SetDestination(const std::string& destination);
  std::uint32_t CampusExit() const;  // host byte order; 0 until a run finds one
  // Which points of the stored results had an address to measure.
  MeasuredPoints Measured() const;
  // The stored results with what they were made of (for telling noise apart), all of one run: a
  // run ending meanwhile cannot mix its figures into another's.
  struct Stored {
    SegmentResults results;
    MeasuredPoints measured;
    SegmentSamples samples;
  };
  Stored Latest() const;

 private:
  friend class SegmentRunAccess;
  mutable std::mutex lock_;
  SegmentResults results_;
  std::string destination_;
  std::uint32_t campus_exit_ = 0;
  MeasuredPoints measured_;
  SegmentSamples samples_;
};

struct SegmentParams {
  std::string carrier_resolver;     // dotted address
  std::string default_destination;  // measured when no destination was chosen
  loop::WindowHandle window;       // receives kMsgSegmentDone; may be empty
  EchoContext::Mode mode = EchoContext::Mode::kAny;
  std::shared_ptr<EchoProbe> probe;  // null: the run opens an echo context of `mode`
  std::FILE* debug = stdout;          // receives "ipaddress error"; may be null
  TraceTimings trace;
  EchoTimings echo;
  std::chrono::milliseconds series_limit{12000};
};

// What one run measured, for those who want the addresses as well.
struct SegmentReport {
  SegmentResults results;
  std::uint32_t gateway = 0;      // network byte order
  std::uint32_t campus_exit = 0;  // network byte order
  std::uint32_t carrier = 0;
  std::uint32_t destination = 0;
  std::string destination_name;
  // Mean round trips to the microsecond, in the order gateway, campus exit, carrier,
  // destination; empty where nothing answered or the series outlasted the run's wait.
  std::array<std::optional<std::uint32_t>, 4> mean_delay_us;
  // Each point's requests and round trips, in the same order; a loss figure means little
  // without them (1 of 10 and 3 of 10 are hard to tell apart).
  SegmentSamples samples;
};

// A point whose address stayed 0 (no campus exit found, a destination that does not resolve)
// was not measured, whatever figures it shows.
MeasuredPoints MeasuredPointsOf(const SegmentReport& report);

// The last private hop of the walk from hop 1 (hop 32 is never looked at); a walk that finds
// none keeps `previous`. Host byte order.
std::uint32_t FindCampusExit(const std::array<HopEntry, kHopCount>& hops, std::uint32_t previous);

// Runs on the calling thread; empty when the resolver address is unusable or there is no echo
// facility (nothing is stored or sent then; the reason goes to `why`).
std::optional<SegmentReport> SegmentRun(const SegmentParams& params, SegmentState& state, std::string* why = nullptr);

// Runs it on a thread of its own.
void StartSegmentRun(SegmentParams params, std::shared_ptr<SegmentState> state);

}  // namespace diag

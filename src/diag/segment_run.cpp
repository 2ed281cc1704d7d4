/*
 * Runs one segment test and keeps its outcome in the shared SegmentState. SegmentRun checks the
 * carrier resolver's address, takes the caller's echo probe or opens one, and traces towards the
 * resolver to find the gateway and campus exit. It then starts four detached echo series and waits
 * up to series_limit for them, before storing the figures and notifying the window.
 * SegmentRunAccess writes the state for the run, and each state accessor holds the one lock only
 * long enough to copy. StartSegmentRun does the same work on a detached thread.
 */
#include "diag/segment_run.h"

#include <arpa/inet.h>

#include <condition_variable>
#include <thread>

#include "diag/targets.h"

namespace diag {

// The run's side of the shared state.
class SegmentRunAccess {
 public:
  // An empty stored destination is filled with the fallback and kept, so later runs reuse it until
  // SetDestination replaces it.
  static std::string TakeDestination(SegmentState& state, const std::string& fallback) {
    std::lock_guard<std::mutex> guard(state.lock_);
    if (state.destination_.empty()) state.destination_ = fallback;
    return state.destination_;
  }
  static std::uint32_t UpdateCampusExit(SegmentState& state, const std::array<HopEntry, kHopCount>& hops) {
    std::lock_guard<std::mutex> guard(state.lock_);
    // The walk starts from the stored exit, so a trace that finds no private hop keeps the
    // previous run's exit instead of clearing it.
    state.campus_exit_ = FindCampusExit(hops, state.campus_exit_);
    return state.campus_exit_;
  }
  static void Store(SegmentState& state, const SegmentReport& report, const MeasuredPoints& measured) {
    std::lock_guard<std::mutex> guard(state.lock_);
    // All three are written under one lock, so Latest cannot return figures of one run with
    // samples of another.
    state.results_ = report.results;
    state.measured_ = measured;
    state.samples_ = report.samples;
  }
};

namespace {

// The four series of a run. A series hands its figures over under the lock when it ends; one
// still running when the run stops waiting keeps its record and this group alive by its shares.
struct SeriesGroup {
  std::mutex lock;
  std::condition_variable done;
  int running = 0;
  // A series that has not ended when the wait stops leaves its point at {0, 0}.
  std::array<std::pair<std::int32_t, std::int32_t>, 4> figures{};  // loss and delay; 0 until a series ends
  std::array<std::optional<std::uint32_t>, 4> mean_delay_us;
  SegmentSamples samples;
};

}  // namespace

SegmentResults SegmentState::Results() const {
  std::lock_guard<std::mutex> guard(lock_);
  return results_;
}

std::string SegmentState::Destination() const {
  std::lock_guard<std::mutex> guard(lock_);
  return destination_;
}

void SegmentState::SetDestination(const std::string& destination) {
  std::lock_guard<std::mutex> guard(lock_);
  destination_ = destination;
}

MeasuredPoints SegmentState::Measured() const {
  std::lock_guard<std::mutex> guard(lock_);
  return measured_;
}

SegmentState::Stored SegmentState::Latest() const {
  std::lock_guard<std::mutex> guard(lock_);
  return Stored{results_, measured_, samples_};
}

std::uint32_t SegmentState::CampusExit() const {
  std::lock_guard<std::mutex> guard(lock_);
  return campus_exit_;
}

MeasuredPoints MeasuredPointsOf(const SegmentReport& report) {
  // An address of 0 marks a point with nothing to measure; campus_exit here is network order, yet
  // 0 stays 0 in either order.
  return MeasuredPoints{report.campus_exit != 0, report.destination != 0};
}

std::uint32_t FindCampusExit(const std::array<HopEntry, kHopCount>& hops, std::uint32_t previous) {
  std::uint32_t exit = previous;
  for (int hop = 0; hop < kHopCount - 1; ++hop) {
    // Entries hold network order, while IsPrivateAddress compares host-order ranges.
    std::uint32_t responder = ntohl(hops[static_cast<std::size_t>(hop)].responder);
    if (!IsPrivateAddress(responder)) break;
    exit = responder;
  }
  return exit;
}

std::optional<SegmentReport> SegmentRun(const SegmentParams& params, SegmentState& state, std::string* why) {
  std::optional<std::uint32_t> resolver = ResolveTraceTarget(params.carrier_resolver, params.debug);
  if (!resolver) {
    if (why) *why = "carrier resolver address " + params.carrier_resolver + " is unusable";
    return std::nullopt;
  }
  // The same probe is shared by every hop worker and every echo series of this run.
  std::shared_ptr<EchoProbe> probe = params.probe ? params.probe : EchoContext::Open(params.mode, why);
  if (!probe) return std::nullopt;

  std::shared_ptr<HopTable> hops = TraceHops(*resolver, probe, params.trace);
  // The snapshot copies under the table's lock, because workers still probing after the trace's
  // limit may keep writing.
  const auto entries = hops->Snapshot();
  SegmentReport report;
  // The state keeps the exit in host order, while the report carries network order like the other
  // addresses.
  report.campus_exit = htonl(SegmentRunAccess::UpdateCampusExit(state, entries));
  // Hop 1's responder, or 0 when it did not answer.
  report.gateway = entries[0].responder;
  report.carrier = ResolveEchoTarget(params.carrier_resolver);
  report.destination_name = SegmentRunAccess::TakeDestination(state, params.default_destination);
  report.destination = ResolveEchoTarget(report.destination_name);

  auto group = std::make_shared<SeriesGroup>();
  const std::pair<std::string, std::uint32_t> targets[] = {{"", report.gateway},
                                                           {"", report.campus_exit},
                                                           {params.carrier_resolver, report.carrier},
                                                           {report.destination_name, report.destination}};
  for (std::size_t i = 0; i < 4; ++i) {
    auto record = std::make_shared<EchoSeries>(EchoSeries{targets[i].first, targets[i].second, probe});
    std::lock_guard<std::mutex> guard(group->lock);
    ++group->running;
    try {
      // The record and group are captured by shared pointer, so a series that outlasts the wait
      // below still writes into live objects.
      std::thread([record, group, i, echo = params.echo] {
        RunEchoSeries(*record, echo);
        std::lock_guard<std::mutex> guard(group->lock);
        group->figures[i] = {record->loss, record->delay};
        group->mean_delay_us[i] = record->mean_delay_us;
        group->samples[i] = PointSamples{record->sent, std::move(record->round_trips_us)};
        --group->running;
        group->done.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      // Without this, the wait would run until series_limit for a series that never started; its
      // point keeps figures 0 and empty samples.
      --group->running;  // its figures stay 0
    }
  }
  {
    std::unique_lock<std::mutex> lock(group->lock);
    // Whether every series ended or the limit passed, only what has been handed over so far is
    // copied, still under the lock.
    group->done.wait_for(lock, params.series_limit, [&] { return group->running == 0; });
    const auto& f = group->figures;
    // The figures come in target order, gateway to destination, which is the field order of
    // SegmentResults.
    report.results = SegmentResults{f[0].first, f[0].second, f[1].first, f[1].second,
                                    f[2].first, f[2].second, f[3].first, f[3].second};
    report.mean_delay_us = group->mean_delay_us;
    report.samples = group->samples;
  }
  // Points whose address stayed 0 are stored as not measured, whatever figures the series
  // produced.
  SegmentRunAccess::Store(state, report, MeasuredPointsOf(report));
  params.window.Send(kMsgSegmentDone);
  return report;
}

void StartSegmentRun(SegmentParams params, std::shared_ptr<SegmentState> state) {
  try {
    // The state's shared pointer keeps it alive for the thread; the report and any failure reason
    // are dropped.
    std::thread([params = std::move(params), state] { SegmentRun(params, *state); }).detach();
  } catch (const std::system_error&) {
    // No run: the labels keep what they show, as for any run that cannot start.
  }
}

}  // namespace diag

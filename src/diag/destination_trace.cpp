#include "diag/destination_trace.h"

#include <system_error>
#include <thread>

#include "diag/targets.h"

namespace diag {
namespace {

// Refuses every request once the run is cancelled, so hop workers and the series end at their
// next request instead of using up their attempts. A request already waiting still waits.
class CancellableProbe : public EchoProbe {
 public:
  CancellableProbe(std::shared_ptr<EchoProbe> probe, std::shared_ptr<util::CancelEvent> cancel)
      : probe_(std::move(probe)), cancel_(std::move(cancel)) {}

  EchoResult SendEcho(std::uint32_t destination, int ttl, std::chrono::milliseconds timeout) override {
    if (cancel_->IsSignalled()) return EchoResult{};
    return probe_->SendEcho(destination, ttl, timeout);
  }

 private:
  std::shared_ptr<EchoProbe> probe_;
  std::shared_ptr<util::CancelEvent> cancel_;
};

// Every hop up to the first that the destination answered; when none did, up to the last hop
// that answered at all, so a silent tail does not fill the view with stars.
void ReportHops(const std::array<HopEntry, kHopCount>& entries, std::uint32_t destination, TraceObserver& observer) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].answered) continue;
    end = i + 1;
    if (entries[i].responder == destination) break;
  }
  for (std::size_t i = 0; i < end; ++i) {
    const HopEntry& hop = entries[i];
    const int number = static_cast<int>(i) + 1;
    if (hop.answered) {
      observer.Hop(number, DottedAddress(hop.responder), static_cast<std::int32_t>(hop.round_trip_us / 1000));
    } else {
      observer.Hop(number, "*", -1);
    }
  }
  observer.TraceDone(static_cast<int>(end));
}

}  // namespace

void RunDestinationTrace(const DestinationTraceParams& params) {
  TraceObserver& observer = *params.observer;
  const auto cancelled = [&params] { return params.cancel && params.cancel->IsSignalled(); };
  if (cancelled()) return;

  std::optional<std::uint32_t> destination = ResolveTraceTarget(params.destination, nullptr);
  if (!destination || *destination == 0) {
    observer.Failed("cannot resolve " + params.destination);
    return;
  }
  std::string why;
  std::shared_ptr<EchoProbe> probe = params.probe ? params.probe : EchoContext::Open(params.mode, &why);
  if (!probe) {
    observer.Failed(why);
    return;
  }
  if (params.cancel) probe = std::make_shared<CancellableProbe>(probe, params.cancel);

  const auto entries = TraceHops(*destination, probe, params.trace)->Snapshot();
  if (cancelled()) return;
  ReportHops(entries, *destination, observer);

  EchoSeries series{params.destination, *destination, probe};
  RunEchoSeries(series, params.echo, [&](const EchoSeries& so_far) {
    if (!cancelled()) observer.PingProgress(static_cast<std::uint32_t>(so_far.delay_sum / so_far.received));
  });
  if (cancelled()) return;
  observer.PingDone(series.received > 0 ? std::optional<std::uint32_t>(series.delay) : std::nullopt);
}

void StartDestinationTrace(DestinationTraceParams params) {
  std::shared_ptr<TraceObserver> observer = params.observer;
  try {
    std::thread([params = std::move(params)] { RunDestinationTrace(params); }).detach();
  } catch (const std::system_error& error) {
    observer->Failed(std::string("cannot start the trace: ") + error.what());
  }
}

}  // namespace diag

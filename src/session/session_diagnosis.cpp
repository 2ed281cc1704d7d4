// The segment test of the report page and the trace test of the diagnosis page.
#include "diag/destination_trace.h"
#include "diag/host_check.h"
#include "network/endpoints.h"
#include "session/client_session.h"
#include "util/url.h"

namespace session {

namespace {

// Returns the gateway of the first adapter that is up and has one; an empty result makes
// StartTrace stop with kNoGateway.
std::string FirstGateway(const std::vector<util::AdapterInfo>& adapters) {
  for (const auto& adapter : adapters) {
    if (adapter.up && !adapter.gateway.empty()) return adapter.gateway;
  }
  return {};
}

// The trace's side of its run: each report goes to the window thread as a closure that names
// the trace it belongs to, so a report of an earlier trace never lands in a later one's rows.
class TraceReports : public diag::TraceObserver {
 public:
  using Sink = std::function<void(std::uint64_t trace, const SessionEvent& report)>;
  TraceReports(loop::WindowHandle session, std::uint64_t trace, std::string host, Sink sink)
      : session_(std::move(session)), trace_(trace), host_(std::move(host)), sink_(std::move(sink)) {}

  void Hop(int hop, const std::string& address, std::int32_t delay_ms) override {
    Post(event::TraceHop{hop, address, delay_ms});
  }
  void TraceDone(int hops) override { Post(event::TraceDone{host_, hops}); }
  void PingProgress(std::uint32_t delay_ms) override { Post(event::TracePing{host_, delay_ms, false}); }
  // A ping with no delay posts nothing; only a measured delay is reported as final.
  void PingDone(std::optional<std::uint32_t> delay_ms) override {
    if (delay_ms) Post(event::TracePing{host_, *delay_ms, true});
  }
  // The failure text is not used; any failure is reported as an unresolved host.
  void Failed(const std::string&) override { Post(event::TraceUnresolved{host_}); }

 private:
  // The closure holds its own copies of sink_ and trace_, so the task on the window thread does
  // not refer back to this observer.
  void Post(SessionEvent report) {
    session_.PostTask([sink = sink_, trace = trace_, report = std::move(report)] { sink(trace, report); });
  }

  loop::WindowHandle session_;
  std::uint64_t trace_;
  std::string host_;
  Sink sink_;
};

}  // namespace

void ClientSession::StartSegmentTest() {
  host_facts_ = services_.host_check();
  state_.scores.lan = diag::ScoreHost(host_facts_).score;  // the report page shows the score only
  // These two scores are drawn from random_(), not measured: 92 plus a value from 0 to 3 gives 92
  // to 95, and 82 plus a value from 0 to 2 gives 82 to 84.
  state_.scores.isp = 92 + static_cast<std::int32_t>(random_() % 4);
  state_.scores.idc = 82 + static_cast<std::int32_t>(random_() % 3);
  const bool alive = services_.network_alive();
  Tell(event::SegmentTestStarted{alive});
  // With the network down no run starts; OnNetworkWatchTick starts one when the network comes up.
  if (alive) StartSegmentRun();
}

void ClientSession::StartSegmentRun() {
  diag::SegmentParams params = services_.segment;
  params.window = handle_;
  // The peak is reset so that OnSegmentDone judges spoilers from this run's traffic only.
  run_traffic_peak_ = 0;
  diag::StartSegmentRun(std::move(params), segment_state_);
}

void ClientSession::OnSegmentDone() {
  const diag::SegmentState::Stored run = segment_state_->Latest();
  // A run shorter than the meter's second still counts the last reading.
  const diag::Spoilers spoilers =
      diag::SpoilersOf(host_facts_, std::max(run_traffic_peak_, state_.traffic_rate));
  event::SegmentResultsReady ready{run.results, run.measured, diag::BlameSegment(run.samples, run.measured, spoilers),
                                   spoilers};
  // The results go to the history before the window is told.
  KeepSegment(ready);
  Tell(std::move(ready));
}

void ClientSession::OnNetworkWatchTick() {
  // Only a change from down to up passes, so each return of the network starts one fresh run and
  // sends the spooled results once.
  if (!network_watch_.CameUp(services_.network_alive())) return;
  StartSegmentRun();
  Tell(event::SegmentRunStarted{});
  SendSpooledNow();
}

TraceStart ClientSession::StartTrace(const std::string& typed) {
  std::string host = util::ParseUrl(typed).host;
  if (host.empty()) {
    // Text with no URL host is used as the host only if it is non-empty and resolvable.
    if (typed.empty() || !services_.resolvable(typed)) return TraceStart::kInvalidInput;
    host = typed;
  } else {
    // Only a host parsed from a URL becomes the segment destination and is logged; bare text is
    // not.
    segment_state_->SetDestination(host);
    LogUserAction("click", "&type=tracetest_new&value=" + util::PercentEncode(host));
  }
  // A new trace starts clean: the last one's rows, addresses and late reports are gone.
  if (trace_.cancel) trace_.cancel->Signal();
  KillTimer(kTimerTraceVerdict);
  // The new trace takes a fresh serial and its own cancel event, so reports and answers that carry
  // an older serial are ignored.
  trace_ = Trace{++serial_, true, std::make_shared<util::CancelEvent>(), false, false, {}};
  state_.trace_target = host;
  state_.hop_addresses.clear();
  Tell(event::TraceStarted{host});
  // The trace ends at once but still returns kStarted; TraceStopped tells the window why it
  // stopped.
  if (!services_.network_connected()) {
    Tell(event::TraceStopped{event::TraceStop::kNotConnected});
    EndTrace();
    return TraceStart::kStarted;
  }
  if (FirstGateway(services_.list_adapters()).empty()) {
    Tell(event::TraceStopped{event::TraceStop::kNoGateway});
    EndTrace();
    return TraceStart::kStarted;
  }
  StartSegmentRun();  // its figures make the lines on the path
  diag::DestinationTraceParams params;
  params.destination = host;
  params.mode = services_.segment.mode;
  params.probe = services_.segment.probe;
  params.trace = services_.segment.trace;
  params.echo = services_.segment.echo;
  params.cancel = trace_.cancel;
  params.observer = std::make_shared<TraceReports>(handle_, trace_.serial, host,
                                                   [this](std::uint64_t trace, const SessionEvent& report) {
                                                     // Reports from an earlier trace are dropped because
                                                     // their serial no longer matches.
                                                     if (trace != trace_.serial) return;
                                                     if (const auto* hop = std::get_if<event::TraceHop>(&report)) {
                                                       state_.hop_addresses += hop->address + "|";
                                                       trace_.hops.push_back({hop->hop, hop->address, hop->delay_ms});
                                                     }
                                                     // The report is told before OnTraceDone runs, so the
                                                     // window sees TraceDone before the HopLocations
                                                     // answer can arrive.
                                                     Tell(report);
                                                     if (const auto* done = std::get_if<event::TraceDone>(&report)) {
                                                       OnTraceDone(trace, done->hops);
                                                     } else if (std::holds_alternative<event::TraceUnresolved>(report)) {
                                                       OnTraceUnresolved();
                                                     }
                                                   });
  diag::StartDestinationTrace(std::move(params));
  // The verdict is shown after the delay even if the trace is still running.
  SetTimer(kTimerTraceVerdict, services_.trace_verdict_delay);
  return TraceStart::kStarted;
}

void ClientSession::EndTrace() { trace_.busy = false; }

void ClientSession::OnTraceUnresolved() {
  EndTrace();
  trace_.unresolved = true;
  // A slow resolver may answer after the lines were drawn: they are drawn again without the host.
  if (trace_.verdict_told) ShowTraceVerdict();
}

void ClientSession::OnTraceDone(std::uint64_t trace, int) {
  EndTrace();
  // Only a trace that reaches its end goes to the history.
  KeepTrace();
  network::AsyncHttpGet(network::endpoints::HopLocations(services_.deployment, state_.hop_addresses), handle_,
                        [this, trace](network::HttpAnswer answer) { OnHopLocations(trace, std::move(answer)); });
}

void ClientSession::OnHopLocations(std::uint64_t trace, network::HttpAnswer answer) {
  // The answer is dropped if another trace has started since, or if the request failed.
  if (trace != trace_.serial || !answer.ok) return;
  Tell(event::HopLocations{std::move(answer.body)});
}

void ClientSession::ShowTraceVerdict() {
  // The timer is killed so that a verdict shown early, by the unresolved path, is not shown again
  // when the timer fires.
  KillTimer(kTimerTraceVerdict);
  EndTrace();
  trace_.verdict_told = true;
  diag::MeasuredPoints measured = segment_state_->Measured();
  // The stored figures may be an earlier run's, towards another destination.
  if (trace_.unresolved) measured.destination = false;
  Tell(event::TraceVerdict{segment_state_->Results(), measured, trace_.unresolved});
}

}  // namespace session

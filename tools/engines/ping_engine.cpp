// ping: an ICMP echo series to the target with the client's own echo library; loss, mean
// delay and jitter (the mean change of delay from one answer to the next).
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "diag/echo_series.h"
#include "diag/icmp_echo.h"
#include "diag/targets.h"
#include "engines/engine.h"
#include "util/paths.h"
#include "util/process_end.h"

namespace {

using engines::Measurement;

// Passes each request on and keeps the round trip of every answer, in order.
class RecordingProbe : public diag::EchoProbe {
 public:
  // Shares ownership of the wrapped probe; in Measure that is the opened ICMP context itself.
  explicit RecordingProbe(std::shared_ptr<diag::EchoProbe> inner) : inner_(std::move(inner)) {}

  // The inner result is returned unchanged. Only answered requests add a round trip, so the vector
  // holds one entry per answer in recording order, and losses leave no gap.
  diag::EchoResult SendEcho(std::uint32_t destination, int ttl, std::chrono::milliseconds timeout) override {
    const diag::EchoResult result = inner_->SendEcho(destination, ttl, timeout);
    if (result.outcome == diag::EchoOutcome::kAnswered) {
      std::lock_guard<std::mutex> hold(lock_);
      round_trips_.push_back(result.round_trip_ms);
    }
    return result;
  }

  // Returns a copy taken under the lock, so the caller gets a consistent snapshot rather than a
  // reference into the live vector.
  std::vector<std::uint32_t> round_trips() {
    std::lock_guard<std::mutex> hold(lock_);
    return round_trips_;
  }

 private:
  std::shared_ptr<diag::EchoProbe> inner_;
  std::mutex lock_;
  std::vector<std::uint32_t> round_trips_;
};

// Resolves the target, opens an ICMP context, runs the series through the recording wrapper and
// derives delay and jitter from the recorded round trips. Each failure returns false with a reason
// instead of throwing.
Measurement Measure(const engines::EngineCall& call) {
  const std::uint32_t address = diag::ResolveEchoTarget(call.target);
  // A zero address is how the resolver reports failure here.
  if (address == 0) return {false, {}, "cannot resolve \"" + call.target + "\""};
  std::string why;
  std::shared_ptr<diag::EchoContext> context = diag::EchoContext::Open(diag::EchoContext::Mode::kAny, &why);
  if (!context) return {false, {}, "no ICMP socket: " + why + " (run as root or allow the group in net.ipv4.ping_group_range)"};

  auto probe = std::make_shared<RecordingProbe>(context);
  diag::EchoSeries series;
  series.address = address;
  series.probe = probe;
  diag::EchoTimings timings;
  // The numbers are looked up by the option names declared in main's spec; at() throws if one is
  // absent.
  timings.requests = static_cast<int>(call.numbers.at("-c"));
  timings.pace = std::chrono::milliseconds(call.numbers.at("-p"));
  timings.timeout = std::chrono::milliseconds(call.numbers.at("-w"));
  diag::RunEchoSeries(series, timings);
  if (series.sent == 0) return {false, {}, "the echo request to " + diag::DottedAddress(address) + " failed"};

  // Worked example: answers of 10, 14 and 12 ms give a delay of 36/3 = 12 ms and a jitter of (4 +
  // 2)/2 = 3 ms.
  const std::vector<std::uint32_t> trips = probe->round_trips();
  double sum = 0;
  double changes = 0;
  for (std::size_t i = 0; i < trips.size(); ++i) {
    sum += trips[i];
    if (i > 0) changes += std::fabs(static_cast<double>(trips[i]) - static_cast<double>(trips[i - 1]));
  }
  // No answers gives a delay of 0, and fewer than two answers a jitter of 0, so neither divides by
  // zero.
  const double delay = trips.empty() ? 0 : sum / static_cast<double>(trips.size());
  const double jitter = trips.size() < 2 ? 0 : changes / static_cast<double>(trips.size() - 1);
  return {true,
          {{"address", diag::DottedAddress(address)},
           {"sent", std::to_string(series.sent)},
           {"received", std::to_string(series.received)},
           {"loss", std::to_string(series.loss)},
           {"delay_ms", engines::Milliseconds(delay)},
           {"jitter_ms", engines::Milliseconds(jitter)}},
          {}};
}

}  // namespace

int main(int argc, char** argv) {
  // The whole series must end well within the client's 120 s: at most 100 requests, 1 s apart.
  const engines::EngineSpec spec{"ping",
                                 "a host name or IPv4 address (a URL's host part is taken)",
                                 {{"-c", 1, 100, 10, "echo requests"},
                                  {"-p", 10, 1000, 1000, "milliseconds from one request to the next"},
                                  {"-w", 10, 1000, 1000, "milliseconds to wait for each answer"}},
                                 Measure};
  // Hands RunEngine the arguments after the program name plus the layout's upload directory, then
  // ends the process with its result.
  util::EndProcess(engines::RunEngine(spec, std::vector<std::string>(argv + 1, argv + argc), util::CurrentLayout().upload_dir));
}

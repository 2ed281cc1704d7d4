// The trace test on a scripted network: the story it tells, its failures and its cancel.
#include "diag/destination_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recording_trace_observer.h"
#include "scripted_probe.h"

namespace diag {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr const char* kDestination = "198.51.100.80";

// A router's answer from `hop` after `us` microseconds, with the status the trace reads as an
// expired time-to-live on the way rather than the host itself; events show whole milliseconds, so
// 2400 us is told as 2 and 7900 us as 7.
EchoResult Expired(const char* hop, int us) {
  return AnswerAfter(hop, std::chrono::microseconds(us), kStatusTtlExpiredTransit);
}

// The path to one host: what answers each time-to-live (the same for every attempt), what answers
// past the listed hops, then what its echo series hears, request by request. Every other
// destination is unreachable, so a trace or series sent elsewhere hears nothing.
struct Path {
  // Entry ttl-1 answers time-to-live ttl, and an entry of Lost() is a silent hop.
  std::vector<EchoResult> hops;
  // Answers every time-to-live past the listed hops; with three hops, time-to-live 4 gets it and
  // the host is told as hop 4.
  EchoResult beyond = Answer(kDestination, 20);
  // Indexed by attempt; past its end the series hears Unreachable.
  std::vector<EchoResult> series;
};

// The probe tells the two kinds of request apart by time-to-live: 64 marks a request of the echo
// series, anything lower a trace probe. The host becomes its address once, and the path is copied
// into the script, so the probe does not depend on the caller's Path.
std::shared_ptr<ScriptedProbe> PathProbe(const std::string& host, const Path& path) {
  return std::make_shared<ScriptedProbe>([address = Address(host.c_str()), path](std::uint32_t to, int ttl, int attempt) {
    if (to != address) return Unreachable();
    if (ttl == 64) return attempt < static_cast<int>(path.series.size()) ? path.series[static_cast<std::size_t>(attempt)]
                                                                        : Unreachable();
    // Every attempt at one time-to-live gets the same answer, so retries never change a hop's row.
    return ttl <= static_cast<int>(path.hops.size()) ? path.hops[static_cast<std::size_t>(ttl - 1)] : path.beyond;
  });
}

// Timings sized to the scripted paths: three attempts for each hop with no pause, and a series of
// four requests, as many as the rising script holds.
DestinationTraceParams QuickParams(std::string destination, std::shared_ptr<EchoProbe> probe,
                                   std::shared_ptr<TraceObserver> observer) {
  DestinationTraceParams params;
  params.destination = std::move(destination);
  params.probe = std::move(probe);
  params.trace = TraceTimings{EchoTimings{kEchoTimeout, 0ms, 3}, 30s};  // the limit is a safety net
  params.echo = EchoTimings{kEchoTimeout, 0ms, 4};
  params.observer = std::move(observer);
  return params;
}

TEST(DestinationTrace, TellsTheHopsToTheTypedHostThenItsDelay) {
  struct Case {
    const char* what;
    Path path;
    std::vector<std::string> events;
    const char* typed = kDestination;
    const char* address = kDestination;  // what it resolves to
  };
  // Answers 10, lost, 20 and 30 give running means of 10, (10+20)/2 = 15 and (10+20+30)/3 = 20;
  // the lost request adds no event, so four requests make three "ping so far" rows and "ping done
  // 20".
  const std::vector<EchoResult> rising = {Answer(kDestination, 10), Lost(), Answer(kDestination, 20),
                                          Answer(kDestination, 30)};
  // The trace ends at the first hop where the host answers, or else at the last hop that answered
  // at all; silent hops after it are never told, and "trace done" names that hop.
  const Case cases[] = {
      {"three hops, each with its own delay, then the host",
       Path{{Expired("10.1.0.1", 2400), Expired("10.2.0.2", 7900), Expired("203.0.113.1", 15000)},
            AnswerAfter(kDestination, 21500us),
            rising},
       {"hop 1 10.1.0.1 2", "hop 2 10.2.0.2 7", "hop 3 203.0.113.1 15", std::string("hop 4 ") + kDestination + " 21",
        "trace done 4", "ping so far 10", "ping so far 15", "ping so far 20", "ping done 20"}},
      {"a silent hop is a star",
       Path{{Expired("10.1.0.1", 1000), Lost(), Expired("203.0.113.1", 3000)}, Answer(kDestination, 4), rising},
       {"hop 1 10.1.0.1 1", "hop 2 * -1", "hop 3 203.0.113.1 3", std::string("hop 4 ") + kDestination + " 4",
        "trace done 4", "ping so far 10", "ping so far 15", "ping so far 20", "ping done 20"}},
      {"the host answers a hop before the last answering hop: the trace ends there",
       Path{{Expired("10.1.0.1", 1000), Answer(kDestination, 5), Expired("203.0.113.1", 3000)}, Answer(kDestination, 6),
            {Answer(kDestination, 9)}},
       {"hop 1 10.1.0.1 1", std::string("hop 2 ") + kDestination + " 5", "trace done 2", "ping so far 9",
        "ping done 9"}},
      {"the host never answers: up to the last hop that did, and no delay",
       Path{{Expired("10.1.0.1", 1000), Lost(), Expired("10.3.0.3", 2000)}, Lost(), std::vector<EchoResult>(4, Lost())},
       {"hop 1 10.1.0.1 1", "hop 2 * -1", "hop 3 10.3.0.3 2", "trace done 3", "ping done none"}},
      {"nothing answers at all", Path{{}, Lost(), std::vector<EchoResult>(4, Lost())},
       {"trace done 0", "ping done none"}},
      {"the host is unreachable for the series", Path{{}, Answer(kDestination, 3), {Unreachable()}},
       {std::string("hop 1 ") + kDestination + " 3", "trace done 1", "ping done none"}},
      {"a typed name is looked up",
       Path{{Expired("10.1.0.1", 1000)}, Answer("127.0.0.1", 2), {Answer("127.0.0.1", 3)}},
       {"hop 1 10.1.0.1 1", "hop 2 127.0.0.1 2", "trace done 2", "ping so far 3", "ping done 3"}, "localhost", "127.0.0.1"},
  };
  // Each case gets a fresh probe and observer, so no request count or event carries over.
  for (const Case& c : cases) {
    auto probe = PathProbe(c.address, c.path);
    auto observer = std::make_shared<RecordingTraceObserver>();
    RunDestinationTrace(QuickParams(c.typed, probe, observer));
    EXPECT_THAT(observer->Events(), ElementsAreArray(c.events)) << c.what;
  }
}

// Each typed text is expected to fail: an octet above 255, too few parts, the all-ones and
// all-zero addresses, and empty text.
TEST(DestinationTrace, AHostThatDoesNotResolveIsToldAsFailedAndNothingIsSent) {
  for (const char* typed : {"300.1.1.1", "1.2.3", "255.255.255.255", "0.0.0.0", ""}) {
    auto probe = PathProbe(kDestination, Path{{}, Answer(kDestination, 1), {Answer(kDestination, 1)}});
    auto observer = std::make_shared<RecordingTraceObserver>();
    ::testing::internal::CaptureStdout();
    RunDestinationTrace(QuickParams(typed, probe, observer));
    // The failure is told to the observer only; nothing reaches standard output.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << typed;
    EXPECT_THAT(observer->Events(), ElementsAre(std::string("failed: cannot resolve ") + typed)) << typed;
    // Zero requests shows the run stops before the first probe.
    EXPECT_EQ(probe->TotalRequests(), 0) << typed;
  }
}

// After a cancel the run tells nothing further and sends nothing further; each case checks the
// events, the requests made at the cancelling time-to-live and those of the series.
TEST(DestinationTrace, ACancelStopsTheRunAndSilencesIt) {
  struct Case {
    const char* what;
    int cancel_at_ttl;      // the request with this time-to-live and attempt signals the cancel
    int cancel_at_attempt;  // -1: signalled before the run
    std::vector<std::string> events;
    int ttl_requests;   // requests to that time-to-live in all
    int echo_requests;  // requests of the series
    const char* typed = kDestination;
  };
  // In the series case the first request is answered and told as "ping so far 10"; the second
  // signals the cancel, so two series requests are counted and the second answer is never told.
  const Case cases[] = {
      {"before the run", 0, -1, {}, 0, 0},
      {"before the run, for a host that does not resolve: not even that is told", 0, -1, {}, 0, 0, "300.1.1.1"},
      {"while a hop waits for its answer: its later attempts are never sent", 3, 0, {}, 1, 0},
      {"during the series: the answer it waits for is not told", 64, 1,
       {std::string("hop 1 ") + kDestination + " 10", "trace done 1", "ping so far 10"}, 2, 2},
  };
  for (const Case& c : cases) {
    auto cancel = std::make_shared<util::CancelEvent>();
    // A negative attempt means the cancel is signalled before the run starts, so not even a
    // resolve failure is told.
    if (c.cancel_at_attempt < 0) cancel->Signal();
    // The script answers every time-to-live with the host itself, except 3, which is always lost,
    // and signals the cancel from inside the chosen request, so it lands while that request is in
    // flight.
    auto probe = std::make_shared<ScriptedProbe>([&](std::uint32_t to, int ttl, int attempt) {
      if (to != Address(kDestination)) return Unreachable();
      if (ttl == c.cancel_at_ttl && attempt == c.cancel_at_attempt) cancel->Signal();
      if (ttl == 3) return Lost();
      return Answer(kDestination, 10);
    });
    auto observer = std::make_shared<RecordingTraceObserver>();
    DestinationTraceParams params = QuickParams(c.typed, probe, observer);
    params.cancel = cancel;
    RunDestinationTrace(params);
    EXPECT_THAT(observer->Events(), ElementsAreArray(c.events)) << c.what;
    // For the cases cancelled before the run the time-to-live is 0, which no request uses; there
    // the series count of zero shows no series began.
    EXPECT_EQ(probe->Requests(Address(kDestination), c.cancel_at_ttl), c.ttl_requests) << c.what;
    EXPECT_EQ(probe->Requests(Address(kDestination), 64), c.echo_requests) << c.what;
  }
}

// StartDestinationTrace returns without waiting; AwaitEnd blocks up to 30 seconds for the run's
// last event, and every event must be told from a thread other than the test's.
TEST(DestinationTrace, StartedItRunsOnAThreadOfItsOwn) {
  auto probe = PathProbe(kDestination, Path{{Expired("10.1.0.1", 1000)}, Answer(kDestination, 2), {Answer(kDestination, 8)}});
  auto observer = std::make_shared<RecordingTraceObserver>();
  StartDestinationTrace(QuickParams(kDestination, probe, observer));
  ASSERT_TRUE(observer->AwaitEnd(30s));
  EXPECT_THAT(observer->Events(), ElementsAre("hop 1 10.1.0.1 1", std::string("hop 2 ") + kDestination + " 2",
                                              "trace done 2", "ping so far 8", "ping done 8"));
  for (std::thread::id teller : observer->Tellers()) EXPECT_NE(teller, std::this_thread::get_id());
}

}  // namespace
}  // namespace diag

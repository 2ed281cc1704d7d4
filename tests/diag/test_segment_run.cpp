/*
 * Drives SegmentRun against a scripted network in place of real sockets: each Network lists the
 * trace's hops and, for each address, the answers its echo requests get in turn, and Probe hands
 * it over together with the resolver. A run finds the gateway and campus exit from the trace,
 * measures gateway, campus exit, resolver and destination, returns a SegmentReport and stores the
 * same figures in the SegmentState it was given. The tests check the chosen addresses, the eight
 * loss and delay figures, the microsecond samples behind them, the threaded start that posts
 * kMsgSegmentDone, and that an unusable resolver stops the run before any request.
 */
#include "diag/segment_run.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "diag/targets.h"
#include "scripted_probe.h"
#include "support/debug_stream.h"
#include "support/recording_window.h"
#include "support/virtual_loop.h"

namespace diag {
namespace {

using namespace std::chrono_literals;

// The resolver is measured as the carrier point; every run expects it back as report->carrier.
constexpr const char* kResolver = "203.0.113.53";
constexpr const char* kDestination = "198.51.100.80";

using Network = ScriptedNetwork;

std::shared_ptr<ScriptedProbe> Probe(const Network& network) { return NetworkProbe(kResolver, network); }

// Ten matches the per-point echo count in QuickParams, so one list covers one series.
std::vector<EchoResult> Repeated(const EchoResult& result, std::size_t count = 10) {
  return std::vector<EchoResult>(count, result);
}

SegmentParams QuickParams(std::shared_ptr<EchoProbe> probe) {
  SegmentParams params;
  params.carrier_resolver = kResolver;
  params.default_destination = kDestination;
  params.probe = std::move(probe);
  // Zero pace sends requests with no wait between them; traces send 3 probes per hop and each
  // point's series 10 requests.
  params.trace = TraceTimings{EchoTimings{kEchoTimeout, 0ms, 3}, 30s};
  params.echo = EchoTimings{kEchoTimeout, 0ms, 10};
  params.series_limit = 30s;  // a safety net: every series ends at once
  return params;
}

// Flattened as gateway, campus exit, carrier, destination, loss before delay, the order the cases'
// figures use.
std::vector<std::int32_t> Figures(const SegmentResults& r) {
  return {r.gateway_loss, r.gateway_delay, r.campus_loss,      r.campus_delay,
          r.carrier_loss, r.carrier_delay, r.destination_loss, r.destination_delay};
}

Network CongestedCampus() {
  std::vector<EchoResult> seven_of_ten = Repeated(Answer("10.2.0.2", 40));
  // Requests 2, 5 and 9 of ten are lost: 30 % loss, and the seven answers at 40 ms give a 40 ms
  // delay.
  seven_of_ten[1] = seven_of_ten[4] = seven_of_ten[8] = Lost();
  return Network{{"10.1.0.1", "10.2.0.2", "203.0.113.1"},
                 {{"10.1.0.1", Repeated(Answer("10.1.0.1", 2))},
                  {"10.2.0.2", seven_of_ten},
                  {kResolver, Repeated(Answer(kResolver, 30))},
                  {kDestination, Repeated(Lost())}}, {}};
}

TEST(SegmentRun, MeasuresGatewayCampusExitResolverAndDestination) {
  struct Case {
    const char* what;
    Network network;
    const char* chosen_destination;  // "" for the default
    const char* gateway;
    const char* campus_exit;
    std::vector<std::int32_t> figures;  // loss and delay of gateway, campus exit, resolver, destination
  };
  const Case cases[] = {
      {"campus congested, destination never answers", CongestedCampus(), "", "10.1.0.1", "10.2.0.2",
       {0, 2, 30, 40, 0, 30, 100, 0}},
      {"a public first hop: no campus exit, its series goes nowhere",
       Network{{"198.51.100.1"},
               {{"198.51.100.1", Repeated(Answer("198.51.100.1", 4))},
                {kResolver, Repeated(Answer(kResolver, 60))},
                {kDestination, Repeated(Answer(kDestination, 120))}}, {}},
       "", "198.51.100.1", "0.0.0.0", {0, 4, 0, 0, 0, 60, 0, 120}},
      {"the chosen destination is measured, not the default one",
       Network{{"10.1.0.1"},  // gateway and campus exit at once: two series share its answers
               {{"10.1.0.1", Repeated(Answer("10.1.0.1", 1), 20)},
                {kResolver, Repeated(Answer(kResolver, 20))},
                {"198.51.100.90", Repeated(Answer("198.51.100.90", 77))}}, {}},
       "198.51.100.90", "10.1.0.1", "10.1.0.1", {0, 1, 0, 1, 0, 20, 0, 77}},
  };
  for (const Case& c : cases) {
    SegmentState state;
    // A destination set on the state replaces the default one; an empty string leaves it unset.
    if (*c.chosen_destination) state.SetDestination(c.chosen_destination);
    std::string why;
    std::optional<SegmentReport> report = SegmentRun(QuickParams(Probe(c.network)), state, &why);
    ASSERT_TRUE(report.has_value()) << c.what << ": " << why;
    EXPECT_EQ(DottedAddress(report->gateway), c.gateway) << c.what;
    EXPECT_EQ(DottedAddress(report->campus_exit), c.campus_exit) << c.what;
    // The state keeps the campus exit in host order, hence htonl before formatting, while
    // report->campus_exit is formatted as it is.
    EXPECT_EQ(DottedAddress(htonl(state.CampusExit())), c.campus_exit) << c.what;
    EXPECT_EQ(DottedAddress(report->carrier), kResolver) << c.what;
    EXPECT_EQ(report->destination_name, *c.chosen_destination ? c.chosen_destination : kDestination) << c.what;
    EXPECT_EQ(Figures(report->results), c.figures) << c.what;
    // The state must hold exactly the figures the report carries.
    EXPECT_EQ(Figures(state.Results()), c.figures) << c.what;
  }
}

TEST(SegmentRun, OnItsOwnThreadStoresTheFiguresAndTellsTheWindow) {
  testing_support::VirtualLoop loop;
  testing_support::RecordingWindow window(loop);
  auto state = std::make_shared<SegmentState>();
  SegmentParams params = QuickParams(Probe(CongestedCampus()));
  params.window = window.handle();
  StartSegmentRun(params, state);
  // The run ends on its own thread; RunUntil turns the loop until exactly one done message has
  // arrived or 30 s pass.
  ASSERT_TRUE(loop.RunUntil([&] { return window.CountOf(kMsgSegmentDone) == 1; }, 30s));
  EXPECT_EQ(Figures(state->Results()), (std::vector<std::int32_t>{0, 2, 30, 40, 0, 30, 100, 0}));
}

using testing_support::DebugStream;

TEST(SegmentRun, UnusableResolverEndsTheRunBeforeAnyRequest) {
  // An octet above 255, the broadcast address and a three-part address are each refused; each gets
  // a fresh loop, window and probe so request and message counts start from zero.
  for (const char* resolver : {"300.1.1.1", "255.255.255.255", "1.2.3"}) {
    testing_support::VirtualLoop loop;
    testing_support::RecordingWindow window(loop);
    auto probe = Probe(CongestedCampus());
    SegmentParams params = QuickParams(probe);
    params.carrier_resolver = resolver;
    params.window = window.handle();
    DebugStream debug;
    ASSERT_NE(debug.file, nullptr);
    params.debug = debug.file;
    SegmentState state;
    std::string why;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(SegmentRun(params, state, &why).has_value()) << resolver;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << resolver;
    // The refusal goes to the debug stream only, never to stdout.
    EXPECT_EQ(debug.Read(), "ipaddress error\n") << resolver;
    EXPECT_THAT(why, ::testing::HasSubstr(resolver));
    EXPECT_EQ(probe->TotalRequests(), 0) << resolver;
    // Messages already posted are delivered first, so an empty list means none was sent.
    loop.DrainPosted();
    EXPECT_TRUE(window.messages.empty()) << resolver;
    // All eight figures stay zero: nothing was stored.
    EXPECT_EQ(Figures(state.Results()), std::vector<std::int32_t>(8, 0)) << resolver;
  }
}

TEST(SegmentRun, WithoutDebugStreamARefusedResolverPrintsNothing) {
  SegmentParams params = QuickParams(Probe(CongestedCampus()));
  params.carrier_resolver = "255.255.255.255";
  params.debug = nullptr;
  SegmentState state;
  ::testing::internal::CaptureStdout();
  // With no debug stream the refusal is not printed anywhere, stdout included.
  EXPECT_FALSE(SegmentRun(params, state).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// The window judges the stored run as netprobe judges its report: both keep every round trip.
TEST(SegmentRun, ReportsAndStoresEachPointsRoundTripsAndTheirMeanToTheMicrosecond) {
  const auto after = [](const char* responder, int us) { return AnswerAfter(responder, std::chrono::microseconds(us)); };
  std::vector<EchoResult> resolver = Repeated(after(kResolver, 30250));
  // Nine answers at 30250 us and one at 31000 us sum to 303250 us over ten.
  resolver[9] = after(kResolver, 31000);  // mean 30325 us
  Network network{{"10.1.0.1", "10.2.0.2", "203.0.113.1"},
                  {{"10.1.0.1", Repeated(after("10.1.0.1", 480))},
                   {"10.2.0.2", Repeated(Lost())},
                   {kResolver, resolver}}, {}};  // the destination is unreachable at once
  SegmentState state;
  std::optional<SegmentReport> report = SegmentRun(QuickParams(Probe(network)), state);
  ASSERT_TRUE(report.has_value());
  using Mean = std::optional<std::uint32_t>;
  // Means come per point as gateway, campus exit, carrier, destination; a point with no answers,
  // or none sent, has none. The carrier's 30325 us appears as a 30 ms delay in the figures, whole
  // milliseconds only.
  EXPECT_EQ(report->mean_delay_us, (std::array<Mean, 4>{480u, std::nullopt, 30325u, std::nullopt}));
  EXPECT_EQ(Figures(report->results), (std::vector<std::int32_t>{0, 0, 100, 0, 0, 30, 0, 0}));
  std::vector<std::uint32_t> trips(9, 30250);
  trips.push_back(31000);
  // Each point keeps its count sent and every round trip in order; the silent campus exit sent 10
  // and holds none, the unreachable destination sent none.
  EXPECT_EQ(report->samples[2], (PointSamples{10, trips}));
  EXPECT_EQ(report->samples[0], (PointSamples{10, std::vector<std::uint32_t>(10, 480)}));
  EXPECT_EQ(report->samples[1], (PointSamples{10, {}}));
  EXPECT_EQ(report->samples[3], (PointSamples{0, {}}));
  // Latest() gives back the stored run with the report's samples and results.
  EXPECT_EQ(state.Latest().samples, report->samples);
  EXPECT_EQ(Figures(state.Latest().results), Figures(report->results));
}

// A zero campus exit or destination address marks that point unmeasured; setting gateway and
// carrier does not affect either flag.
TEST(MeasuredPointsOf, APointWithoutAnAddressWasNotMeasured) {
  SegmentReport report;
  report.gateway = report.carrier = 0x0100000Au;
  EXPECT_FALSE(MeasuredPointsOf(report).campus_exit);
  EXPECT_FALSE(MeasuredPointsOf(report).destination);
  report.campus_exit = 0x0200000Au;
  report.destination = 0x027100CBu;
  EXPECT_TRUE(MeasuredPointsOf(report).campus_exit);
  EXPECT_TRUE(MeasuredPointsOf(report).destination);
}

}  // namespace
}  // namespace diag

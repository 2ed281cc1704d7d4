// Which segment a segment run blames, and how sure it is, over real hops: for each case a fresh
// five-node chain of network namespaces, a fault injected where its truth is known, one run
// from the PC. Packet filters drop exact shares, so every point's counts are exact too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "diag/segment_blame.h"
#include "diag/segment_run.h"
#include "diag/targets.h"
#include "support/five_point_chain.h"

namespace diag {
namespace {

using namespace std::chrono_literals;
using testing_support::FivePointChain;
using testing_support::NetworkNamespace;
using Node = FivePointChain::Node;

// How late a late node answers. Every lost request costs a whole time-out, so it is short, yet
// well above the late answers.
constexpr std::uint32_t kLateMs = 150;
const EchoTimings kQuickEcho{300ms, 20ms, 10};
const TraceTimings kQuickTrace{EchoTimings{600ms, 600ms, 3}, 5000ms};

// The nodes a run measures, in the order of its points: gateway, campus exit, carrier, destination.
constexpr std::array<Node, 4> kPoints = {Node::kGateway, Node::kCampusExit, Node::kCarrierEdge, Node::kDestination};
constexpr const char* kPointNames[] = {"gateway", "campus exit", "carrier", "destination"};

// Node `at` drops echo requests it receives for `to`: a numgen share such as "mod 10 < 3" (the
// first 3 of every 10; each rule counts only its own), or every one when `share` is empty.
struct Drop {
  Node at;
  Node to;
  const char* share;
};
using Drops = std::vector<Drop>;

Drops operator+(Drops a, const Drops& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The points from `first` to the destination.
std::vector<Node> PointsFrom(Node first) {
  std::vector<Node> points;
  std::copy_if(kPoints.begin(), kPoints.end(), std::back_inserter(points), [&](Node point) { return point >= first; });
  return points;
}

// Loss at a node: it drops a share of what it receives for itself and for every point behind it.
Drops LossAt(Node at, const char* share) {
  Drops drops;
  for (Node point : PointsFrom(at)) drops.push_back({at, point, share});
  return drops;
}

// A router that answers only some of the echo requests for itself, and forwards every other one.
Drops Unanswering(Node at, const char* share) { return {{at, at, share}}; }

struct Case {
  const char* name;
  Drops drops{};
  std::vector<Node> late{};  // answer kLateMs late
  std::uint32_t requests = 10;
  std::array<std::uint32_t, 4> answered;  // by point
  std::optional<Segment> blame{};         // empty: none
  Confidence confidence;
};

constexpr auto kCampus = Segment::kCampus;
constexpr auto kCarrier = Segment::kCarrier;
constexpr auto kDestination = Segment::kDestination;
constexpr auto kCertain = Confidence::kCertain;
constexpr auto kUncertain = Confidence::kUncertain;

// The truth of each case is where its fault was put; the blame is what that truth should get.
const Case kCases[] = {
    {.name = "CleanPath", .answered = {10, 10, 10, 10}, .confidence = kCertain},
    {.name = "LossAtTheGateway",
     .drops = LossAt(Node::kGateway, "mod 10 < 5"),
     .answered = {5, 5, 5, 5},
     .blame = kCampus,
     .confidence = kCertain},
    {.name = "LossAtTheCampusExit",
     .drops = LossAt(Node::kCampusExit, "mod 10 < 5"),
     .answered = {10, 5, 5, 5},
     .blame = kCampus,
     .confidence = kCertain},
    {.name = "HeavyLossAtTheCarrierEdge",
     .drops = LossAt(Node::kCarrierEdge, "mod 10 < 7"),
     .answered = {10, 10, 3, 3},
     .blame = kCarrier,
     .confidence = kCertain},
    {.name = "LightLossAtTheCarrierEdge",
     .drops = LossAt(Node::kCarrierEdge, "mod 10 < 3"),
     .answered = {10, 10, 7, 7},
     .blame = kCarrier,
     .confidence = kUncertain},
    {.name = "LossAtTheDestination",
     .drops = LossAt(Node::kDestination, "mod 10 < 7"),
     .answered = {10, 10, 10, 3},
     .blame = kDestination,
     .confidence = kCertain},
    // Only forwarded requests, lost unevenly: the later points lose more or less by chance.
    {.name = "UnevenLossBehindTheGateway",
     .drops = {{Node::kGateway, Node::kCampusExit, "mod 10 < 1"},
               {Node::kGateway, Node::kCarrierEdge, "mod 10 < 3"},
               {Node::kGateway, Node::kDestination, "mod 10 < 2"}},
     .answered = {10, 9, 7, 8},
     .blame = kCampus,
     .confidence = kUncertain},
    {.name = "LossAtTheGatewayAndAtTheCarrierEdge",
     .drops = LossAt(Node::kGateway, "mod 10 < 6") + LossAt(Node::kCarrierEdge, "mod 2 == 0"),
     .answered = {4, 4, 2, 2},
     .blame = kCampus,
     .confidence = kCertain},
    {.name = "CampusExitNeverAnswers",
     .drops = Unanswering(Node::kCampusExit, ""),
     .answered = {10, 0, 10, 10},
     .confidence = kUncertain},
    {.name = "RateLimitingRouters",
     .drops = Unanswering(Node::kCampusExit, "mod 10 < 4") + Unanswering(Node::kCarrierEdge, "mod 10 < 4"),
     .answered = {10, 6, 6, 10},
     .confidence = kUncertain},
    {.name = "RateLimitingCampusExitAndLossAtTheDestination",
     .drops = Unanswering(Node::kCampusExit, "mod 10 < 4") + LossAt(Node::kDestination, "mod 10 < 7"),
     .answered = {10, 6, 10, 3},
     .blame = kDestination,
     .confidence = kCertain},
    {.name = "DelayAtTheCampus",
     .late = PointsFrom(Node::kCampusExit),
     .answered = {10, 10, 10, 10},
     .blame = kCampus,
     .confidence = kCertain},
    {.name = "DelayAtTheCarrier",
     .late = PointsFrom(Node::kCarrierEdge),
     .answered = {10, 10, 10, 10},
     .blame = kCarrier,
     .confidence = kCertain},
    {.name = "DelayAtTheDestination",
     .late = {Node::kDestination},
     .answered = {10, 10, 10, 10},
     .blame = kDestination,
     .confidence = kCertain},
    {.name = "SlowAnsweringCampusExit",
     .late = {Node::kCampusExit},
     .answered = {10, 10, 10, 10},
     .confidence = kUncertain},
    // Four lost in ten: ten requests cannot tell it from 10 %, fifty can (netprobe's --count).
    {.name = "LossAtTheCarrierEdgeOverTenRequests",
     .drops = LossAt(Node::kCarrierEdge, "mod 10 < 4"),
     .answered = {10, 10, 6, 6},
     .blame = kCarrier,
     .confidence = kUncertain},
    {.name = "LossAtTheCarrierEdgeOverFiftyRequests",
     .drops = LossAt(Node::kCarrierEdge, "mod 10 < 4"),
     .requests = 50,
     .answered = {50, 50, 30, 30},
     .blame = kCarrier,
     .confidence = kCertain},
};

// One nftables ruleset for each node that drops something. The TTL test keeps the trace's probes (32
// at most) out, so it still finds every hop; the echo series send 64.
void InjectDrops(const FivePointChain& chain, const Drops& drops) {
  std::map<Node, std::string> rules;
  for (const Drop& drop : drops) {
    std::string share = *drop.share ? std::string(" numgen inc ") + drop.share : "";
    rules[drop.at] += "    icmp type echo-request ip daddr " + std::string(FivePointChain::Address(drop.to)) +
                      " ip ttl > 40" + share + " drop\n";
  }
  for (const auto& [node, text] : rules) {
    chain.Nft(node, "table ip blame_test {\n  chain c {\n    type filter hook prerouting priority 0;\n" + text +
                        "  }\n}\n");
  }
}

std::string Counts(const SegmentReport& report) {
  std::string text;
  for (std::size_t i = 0; i < 4; ++i) {
    const PointSamples& point = report.samples[i];
    text += std::string(i ? ", " : "") + kPointNames[i] + " " + std::to_string(point.round_trips_us.size()) + "/" +
            std::to_string(point.sent);
    if (report.mean_delay_us[i]) text += " in " + std::to_string(*report.mean_delay_us[i]) + " us";
  }
  return text;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class BlameMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(BlameMatrix, CountsAndBlame) {
  // CI runs as root; a machine that cannot build the chain must not pass these silently.
  ASSERT_TRUE(NetworkNamespace::Available()) << "these tests need root and iproute2";
  const Case& c = GetParam();
  FivePointChain chain;
  InjectDrops(chain, c.drops);
  for (Node node : c.late) chain.DelayEchoes(node, ECHO_RESPONDER, kLateMs);

  SegmentParams params;
  params.carrier_resolver = FivePointChain::Address(Node::kCarrierEdge);
  params.default_destination = FivePointChain::Address(Node::kDestination);
  params.trace = kQuickTrace;
  params.echo = kQuickEcho;
  params.echo.requests = static_cast<int>(c.requests);
  params.series_limit = 60s;  // a cap only: every series ends by its own count
  SegmentState state;
  std::string why;
  auto report = chain.InPc([&] { return SegmentRun(params, state, &why); });
  ASSERT_TRUE(report.has_value()) << why;

  EXPECT_EQ(DottedAddress(report->gateway), FivePointChain::Address(Node::kGateway));
  EXPECT_EQ(DottedAddress(report->campus_exit), FivePointChain::Address(Node::kCampusExit));
  EXPECT_EQ(DottedAddress(report->carrier), FivePointChain::Address(Node::kCarrierEdge));
  EXPECT_EQ(DottedAddress(report->destination), FivePointChain::Address(Node::kDestination));

  const std::string counts = Counts(*report);
  RecordProperty("answered", counts);
  SCOPED_TRACE("answered/sent and mean round trip: " + counts);
  for (std::size_t i = 0; i < 4; ++i) {
    const PointSamples& point = report->samples[i];
    EXPECT_EQ(point.sent, c.requests) << kPointNames[i];
    EXPECT_EQ(point.round_trips_us.size(), c.answered[i]) << kPointNames[i];
    const bool late = std::find(c.late.begin(), c.late.end(), kPoints[i]) != c.late.end();
    for (std::uint32_t round_trip : point.round_trips_us) {
      if (late) {
        EXPECT_GE(round_trip, kLateMs * 1000) << kPointNames[i] << " answers late";
      } else {
        EXPECT_LT(round_trip, kLateMs * 1000) << kPointNames[i] << " answers at once";
      }
    }
  }

  const Blame blame = BlameSegment(report->samples, MeasuredPoints{report->campus_exit != 0, report->destination != 0});
  // A wrong segment named for certain is the worst a blame can do; the message says which it was.
  EXPECT_STREQ(BlameName(blame.segment), BlameName(c.blame))
      << (blame.confidence == kCertain ? "named for certain" : "named as a guess");
  EXPECT_STREQ(ConfidenceName(blame.confidence), ConfidenceName(c.confidence));
}

INSTANTIATE_TEST_SUITE_P(Cases, BlameMatrix, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace diag

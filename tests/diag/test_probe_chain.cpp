// Echo series, traces and a whole segment run over real hops: a chain of network namespaces
// (client, two routers, destination) built for each test and removed afterwards.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <system_error>

#include "diag/echo_series.h"
#include "diag/segment_run.h"
#include "diag/targets.h"
#include "diag/trace_hops.h"
#include "support/namespace_chain.h"
#include "support/recording_window.h"
#include "support/virtual_loop.h"

namespace diag {
namespace {

using namespace std::chrono_literals;
using testing_support::NamespaceChain;
using testing_support::NetworkNamespace;

std::uint32_t Address(const std::string& dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted.c_str(), &address);
  return address.s_addr;
}

// Short paces and time-outs keep the runs quick; every request still waits for its answer.
const EchoTimings kQuickEcho{600ms, 100ms, 10};

// How late the destination answers where a test gives it a delay: the measured round trips
// cannot be shorter.
constexpr std::int32_t kDestinationDelayMs = 50;

// The descriptors this process holds now.
std::set<int> OpenDescriptors() {
  std::set<int> listed;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    listed.insert(std::stoi(entry.path().filename().string()));
  }
  std::set<int> open;  // without the listing's own, closed by now
  for (int fd : listed) {
    if (::fcntl(fd, F_GETFD) != -1) open.insert(fd);
  }
  return open;
}

std::set<int> Added(const std::set<int>& before, const std::set<int>& after) {
  std::set<int> added;
  for (int fd : after) {
    if (!before.contains(fd)) added.insert(fd);
  }
  return added;
}

// An nftables table with one base chain at `hook` holding `rule`.
std::string Ruleset(const std::string& hook, const std::string& rule) {
  return "table ip probe_test {\n  chain c {\n    type filter hook " + hook + " priority 0;\n    " + rule + "\n  }\n}\n";
}
const TraceTimings kQuickTrace{EchoTimings{600ms, 600ms, 3}, 5000ms};

class ProbeChain : public ::testing::TestWithParam<EchoContext::Mode> {
 protected:
  void SetUp() override {
    // CI runs as root; a machine that cannot build the chain must not pass these silently.
    ASSERT_TRUE(NetworkNamespace::Available()) << "these tests need root and iproute2";
    chain_ = std::make_unique<NamespaceChain>();
    std::string why;
    context_ = chain_->InClient([&] { return EchoContext::Open(GetParam(), &why); });
    ASSERT_NE(context_, nullptr) << why;
  }

  EchoSeries Series(const std::string& target) {
    EchoSeries series{target, Address(target), context_};
    RunEchoSeries(series, kQuickEcho);
    return series;
  }

  std::unique_ptr<NamespaceChain> chain_;
  std::shared_ptr<EchoContext> context_;
};

TEST_P(ProbeChain, EveryRequestAnswered) {
  chain_->DelayEchoes(ECHO_RESPONDER, kDestinationDelayMs);
  EchoSeries series = Series(NamespaceChain::kDestination);
  EXPECT_EQ(series.sent, 10u);
  EXPECT_EQ(series.received, 10u);
  EXPECT_EQ(series.loss, 0);
  EXPECT_GE(series.delay, kDestinationDelayMs);
  EXPECT_GE(series.delay_sum, 10u * kDestinationDelayMs);
  EXPECT_EQ(series.delay, static_cast<std::int32_t>(series.delay_sum / 10));
  // Each round trip to the microsecond lies within its whole millisecond.
  EXPECT_GE(series.delay_sum_us, series.delay_sum * 1000);
  EXPECT_LT(series.delay_sum_us, (series.delay_sum + 10) * 1000);
  ASSERT_TRUE(series.mean_delay_us.has_value());
  EXPECT_EQ(*series.mean_delay_us, series.delay_sum_us / 10);
  EXPECT_GE(*series.mean_delay_us, kDestinationDelayMs * 1000u);
}

TEST_P(ProbeChain, SevenOfTenAnswered) {
  chain_->DelayEchoes(ECHO_RESPONDER, kDestinationDelayMs);
  NamespaceChain::Nft(chain_->destination(),
                      Ruleset("input", "icmp type echo-request numgen inc mod 10 < 3 drop"));
  EchoSeries series = Series(NamespaceChain::kDestination);
  EXPECT_EQ(series.sent, 10u);
  EXPECT_EQ(series.received, 7u);
  EXPECT_EQ(series.loss, 30);
  EXPECT_GE(series.delay_sum, 7u * kDestinationDelayMs);
  EXPECT_EQ(series.delay, static_cast<std::int32_t>(series.delay_sum / 7));  // the mean of the seven
}

TEST_P(ProbeChain, RequestsMayBeFragmented) {
  // A path that drops whatever carries the don't-fragment flag still answers every request.
  NamespaceChain::Nft(chain_->destination(),
                      Ruleset("input", "icmp type echo-request ip frag-off & 0x4000 != 0 drop"));
  EchoSeries series = Series(NamespaceChain::kDestination);
  EXPECT_EQ(series.received, 10u);
}

TEST_P(ProbeChain, EveryDescriptorOfAContextIsCloseOnExec) {
  const std::set<int> before = OpenDescriptors();
  std::string why;
  auto context = chain_->InClient([&] { return EchoContext::Open(GetParam(), &why); });
  ASSERT_NE(context, nullptr) << why;
  const std::set<int> added = Added(before, OpenDescriptors());
  ASSERT_EQ(added.size(), 2u);  // the ICMP socket and the receiver's wake-up event
  int sockets = 0;
  for (int fd : added) {
    struct stat status {};
    ASSERT_EQ(::fstat(fd, &status), 0);
    sockets += S_ISSOCK(status.st_mode);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  EXPECT_EQ(sockets, 1);
}

TEST_P(ProbeChain, AReceiverThatCannotStartLeavesNothingOpen) {
  const std::set<int> before = OpenDescriptors();
  std::string why;
  auto refuse = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
  };
  auto context = chain_->InClient([&] { return EchoContext::Open(GetParam(), &why, refuse); });
  EXPECT_EQ(context, nullptr);
  EXPECT_THAT(why, ::testing::HasSubstr("receiver"));
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_P(ProbeChain, NeverAnswered) {
  NamespaceChain::Nft(chain_->destination(),
                      Ruleset("input", "icmp type echo-request drop"));
  EchoSeries series = Series(NamespaceChain::kDestination);
  EXPECT_EQ(series.sent, 10u);
  EXPECT_EQ(series.received, 0u);
  EXPECT_EQ(series.loss, 100);
  EXPECT_EQ(series.delay, 0);
}

TEST_P(ProbeChain, UnreachableTargetEndsTheSeriesAtOnce) {
  // Router 1 passes everything on; router 2 has no route there and answers "network unreachable".
  EchoSeries series = Series("198.51.100.99");
  EXPECT_EQ(series.sent, 0u);
  EXPECT_EQ(series.loss, 0);
  EXPECT_EQ(series.delay, 0);
}

TEST_P(ProbeChain, TraceFindsEveryHop) {
  std::shared_ptr<HopTable> table = TraceHops(Address(NamespaceChain::kDestination), context_, kQuickTrace);
  auto hops = table->Snapshot();
  EXPECT_EQ(DottedAddress(hops[0].responder), chain_->first_hop());
  EXPECT_EQ(hops[0].last_status, kStatusTtlExpiredTransit);
  EXPECT_EQ(DottedAddress(hops[1].responder), NamespaceChain::kSecondHop);
  EXPECT_EQ(DottedAddress(hops[2].responder), NamespaceChain::kDestination);
  EXPECT_EQ(hops[2].last_status, kStatusSuccess);
  for (int hop = 2; hop < kHopCount; ++hop) {  // beyond the destination, the destination answers
    EXPECT_TRUE(hops[hop].answered) << hop << " status " << hops[hop].last_status;
    EXPECT_EQ(DottedAddress(hops[hop].responder), NamespaceChain::kDestination) << hop;
    EXPECT_EQ(hops[hop].unanswered, 0u) << hop;
  }
}

TEST_P(ProbeChain, HopAnsweringOnlyItsThirdProbe) {
  NamespaceChain::Nft(chain_->router1(),
                      Ruleset("output", "icmp type time-exceeded numgen inc mod 3 < 2 drop"));
  auto hops = TraceHops(Address(NamespaceChain::kDestination), context_, kQuickTrace)->Snapshot();
  EXPECT_TRUE(hops[0].answered);
  EXPECT_EQ(DottedAddress(hops[0].responder), chain_->first_hop());
  EXPECT_EQ(hops[0].unanswered, 2u);
  EXPECT_EQ(hops[1].unanswered, 0u);
}

TEST_P(ProbeChain, HopThatNeverAnswers) {
  NamespaceChain::Nft(chain_->router2(),
                      Ruleset("output", "icmp type time-exceeded drop"));
  auto hops = TraceHops(Address(NamespaceChain::kDestination), context_, kQuickTrace)->Snapshot();
  EXPECT_FALSE(hops[1].answered);
  EXPECT_EQ(hops[1].responder, 0u);
  EXPECT_EQ(hops[1].unanswered, 3u);
  EXPECT_EQ(hops[1].last_status, kStatusTimedOut);
  EXPECT_TRUE(hops[2].answered);
}

TEST_P(ProbeChain, SegmentRunMeasuresEveryPointAndTellsTheWindow) {
  testing_support::VirtualLoop loop;
  testing_support::RecordingWindow window(loop);
  auto state = std::make_shared<SegmentState>();
  SegmentParams params;
  params.carrier_resolver = NamespaceChain::kDestination;
  params.default_destination = NamespaceChain::kDestination;
  params.window = window.handle();
  params.mode = GetParam();
  params.trace = kQuickTrace;
  params.echo = kQuickEcho;
  chain_->DelayEchoes(ECHO_RESPONDER, kDestinationDelayMs);
  NamespaceChain::Nft(chain_->destination(),
                      Ruleset("input", "icmp type echo-request numgen inc mod 10 < 3 drop"));
  chain_->InClient([&] { StartSegmentRun(params, state); });  // the run's thread starts inside

  ASSERT_TRUE(loop.RunUntil([&] { return window.CountOf(kMsgSegmentDone) == 1; }, 30s));
  EXPECT_EQ(DottedAddress(htonl(state->CampusExit())), NamespaceChain::kSecondHop);  // the last private hop
  EXPECT_EQ(state->Destination(), NamespaceChain::kDestination);
  SegmentResults results = state->Results();
  EXPECT_EQ(results.gateway_loss, 0);
  EXPECT_EQ(results.campus_loss, 0);
  // The carrier and the destination are one host here; between them they lost 6 of 20, 3 in every 10.
  EXPECT_EQ(results.carrier_loss + results.destination_loss, 60);
  // Both lost at most 6 of 10, so each measured some delayed answers.
  EXPECT_GE(results.carrier_delay, kDestinationDelayMs);
  EXPECT_GE(results.destination_delay, kDestinationDelayMs);
}

INSTANTIATE_TEST_SUITE_P(Sockets, ProbeChain,
                         ::testing::Values(EchoContext::Mode::kRaw, EchoContext::Mode::kDatagram),
                         [](const auto& info) { return info.param == EchoContext::Mode::kRaw ? "Raw" : "Datagram"; });

TEST(SegmentRunChain, PublicFirstHopKeepsTheCampusExit) {
  ASSERT_TRUE(NetworkNamespace::Available()) << "these tests need root and iproute2";
  NamespaceChain chain("198.51.100");
  auto state = std::make_shared<SegmentState>();
  SegmentParams params;
  params.carrier_resolver = NamespaceChain::kDestination;
  params.default_destination = NamespaceChain::kDestination;
  params.trace = kQuickTrace;
  params.echo = kQuickEcho;
  auto report = chain.InClient([&] { return SegmentRun(params, *state); });
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(state->CampusExit(), 0u);
  EXPECT_EQ(DottedAddress(report->gateway), "198.51.100.1");
}

}  // namespace
}  // namespace diag

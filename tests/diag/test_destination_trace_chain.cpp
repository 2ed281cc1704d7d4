// The trace test over real hops: a chain of network namespaces (client, two routers, the host)
// built for the test and removed afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diag/destination_trace.h"
#include "recording_trace_observer.h"
#include "support/namespace_chain.h"

namespace diag {
namespace {

using namespace std::chrono_literals;
using testing_support::NamespaceChain;
using testing_support::NetworkNamespace;

// The hop rows without their delays, which the real network chooses.
std::vector<std::string> WithoutDelays(const std::vector<std::string>& events) {
  std::vector<std::string> cut;
  for (const std::string& event : events) cut.push_back(event.starts_with("hop ") ? event.substr(0, event.rfind(' ')) : event);
  return cut;
}

TEST(DestinationTraceChain, TellsTheChainsHopsInOrderThenTheHostsDelay) {
  ASSERT_TRUE(NetworkNamespace::Available()) << "this test needs root and iproute2";
  NamespaceChain chain;
  constexpr int kDelayMs = 30;
  chain.DelayEchoes(ECHO_RESPONDER, kDelayMs);
  auto observer = std::make_shared<RecordingTraceObserver>();
  DestinationTraceParams params;
  params.destination = NamespaceChain::kDestination;
  params.mode = EchoContext::Mode::kRaw;  // no probe: the run opens its own socket, inside the client
  params.trace = TraceTimings{EchoTimings{600ms, 600ms, 3}, 5000ms};
  params.echo = EchoTimings{600ms, 50ms, 3};
  params.observer = observer;
  chain.InClient([&] { RunDestinationTrace(params); });

  const std::vector<std::string> events = WithoutDelays(observer->Events());
  ASSERT_GE(events.size(), 5u);
  EXPECT_THAT(std::vector<std::string>(events.begin(), events.begin() + 4),
              ::testing::ElementsAre("hop 1 " + chain.first_hop(), std::string("hop 2 ") + NamespaceChain::kSecondHop,
                                     std::string("hop 3 ") + NamespaceChain::kDestination, "trace done 3"));
  const std::string last = events.back();
  ASSERT_TRUE(last.starts_with("ping done ")) << last;
  EXPECT_GE(std::stoi(last.substr(10)), kDelayMs);  // the host's own late answers
  for (std::size_t i = 4; i + 1 < events.size(); ++i) EXPECT_TRUE(events[i].starts_with("ping so far ")) << events[i];
}

}  // namespace
}  // namespace diag

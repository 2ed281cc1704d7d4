// The trace page over real hops, on a real (offscreen) Qt screen: a chain of network namespaces
// made by the test (needs root). The window stays in the machine's own namespace, where its web
// server stub listens; only the echo sockets are made inside the client namespace. The carrier's
// resolver is the chain's second hop, so the segment run's own trace is shorter than the route
// the user asks for. Grabbed to build/screenshots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../frame_fixture.h"
#include "diag/icmp_echo.h"
#include "screen_fixture.h"
#include "support/namespace_chain.h"
#include "uikit/button.h"
#include "uikit/container.h"

namespace ui::testing {
namespace {

using namespace std::chrono_literals;
using testing_support::NamespaceChain;
using testing_support::NetworkNamespace;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr int kDestinationDelayMs = 40;

TEST(TracePageChain, EachTraceShowsTheRealHopsOfTheTypedHostsRouteAndOnlyThose) {
  ASSERT_TRUE(NetworkNamespace::Available()) << "this test needs root and iproute2";
  NamespaceChain chain;
  chain.DelayEchoes(ECHO_RESPONDER, kDestinationDelayMs);

  FrameWorld world;
  world.alive = false;  // no start-up run
  world.probe = nullptr;  // the echo sockets: inside the client namespace, or none at all
  world.services.segment.probe = chain.InClient([] { return diag::EchoContext::Open(diag::EchoContext::Mode::kRaw); });
  ASSERT_NE(world.services.segment.probe, nullptr);
  world.services.segment.carrier_resolver = NamespaceChain::kSecondHop;
  world.services.segment.default_destination = NamespaceChain::kDestination;
  world.services.segment.trace = diag::TraceTimings{diag::EchoTimings{600ms, 600ms, 3}, 5000ms};
  world.services.segment.echo = diag::EchoTimings{600ms, 100ms, 10};
  world.services.trace_verdict_delay = 1500ms;  // not the product's fifteen seconds
  world.Answer("/dad-ozo/ip/ipquery.php", "校园网|校园网|上海 电信");
  world.WriteConfig();
  Screen screen;
  UIFrame frame(screen.toolkit, world.services);
  ASSERT_TRUE(frame.Create(nullptr, UIFrame::kTitle, UIFrame::kStyle));
  frame.ShowWindow();
  const auto text = [&](const char* name) { return frame.FindControl(name)->text(); };
  RunUntil(screen.loop, [&] { return frame.hidden(); });
  frame.ShowFromTray();
  auto trace = [&](const std::string& host) {
    frame.FindControl<uikit::TabLayout>("switch")->SelectItem(2);
    frame.FindControl("diyurl")->SetText(host);
    static_cast<uikit::Button*>(frame.FindControl("bt_tracetest"))->Activate();
    EXPECT_TRUE(RunUntil(screen.loop, [&] { return !text("resultTrace").empty(); }));
    EXPECT_TRUE(RunUntil(screen.loop, [&] { return !text("resultLine1").empty(); }));  // the lines on the path
  };

  trace(NamespaceChain::kDestination);
  EXPECT_EQ(text("resultTrace"), std::string("Trace测试完成，您到") + NamespaceChain::kDestination + "的路由跳数共3跳");
  const std::vector<std::string> rows = HopRows(frame);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_THAT(rows[0], ::testing::StartsWith(chain.first_hop() + " "));
  EXPECT_THAT(rows[1], ::testing::StartsWith(std::string(NamespaceChain::kSecondHop) + " "));
  EXPECT_THAT(rows[2], ::testing::StartsWith(std::string(NamespaceChain::kDestination) + " "));
  // The destination answers its echoes late; its row shows that delay.
  EXPECT_GE(std::stoi(rows[2].substr(rows[2].find(' ') + 1)), kDestinationDelayMs);
  ASSERT_TRUE(RunUntil(screen.loop, [&] { return text("trace-addr-3") == "上海 电信"; }));
  EXPECT_EQ(world.Count(std::string("GET /dad-ozo/ip/ipquery.php?ipstr=") + chain.first_hop() + "|" +
                        NamespaceChain::kSecondHop + "|" + NamespaceChain::kDestination + "| "),
            1);
  EXPECT_EQ(text("resultLine4"), "良好:目标网络通畅");
  Grab(frame, "main_window_trace_chain");

  world.Answer("/dad-ozo/ip/ipquery.php", "校园网|校园网");
  trace(NamespaceChain::kSecondHop);
  EXPECT_EQ(text("resultTrace"), std::string("Trace测试完成，您到") + NamespaceChain::kSecondHop + "的路由跳数共2跳");
  const std::vector<std::string> second = HopRows(frame);
  ASSERT_EQ(second.size(), 2u) << "the first trace's rows stayed";
  EXPECT_THAT(second[1], ::testing::StartsWith(std::string(NamespaceChain::kSecondHop) + " "));
  ASSERT_TRUE(RunUntil(screen.loop, [&] { return text("trace-addr-2") == "校园网"; }));
  EXPECT_EQ(world.Count(std::string("GET /dad-ozo/ip/ipquery.php?ipstr=") + chain.first_hop() + "|" +
                        NamespaceChain::kSecondHop + "| "),
            1);
  Grab(frame, "main_window_trace_chain_second");
}

}  // namespace
}  // namespace ui::testing

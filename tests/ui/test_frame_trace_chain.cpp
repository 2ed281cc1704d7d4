// The trace test over real hops: a chain of network namespaces made by the test (needs root).
// The window stays in the machine's own namespace, where its web server stub listens; only the
// run's echo sockets are made inside the client namespace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diag/icmp_echo.h"
#include "frame_fixture.h"
#include "support/namespace_chain.h"

namespace ui::testing {
namespace {

using namespace std::chrono_literals;
using testing_support::NamespaceChain;
using testing_support::NetworkNamespace;
using ::testing::HasSubstr;

constexpr int kDestinationDelayMs = 40;

TEST(FrameTraceChain, TheRowsListTheRealHopsWithTheirDelaysAndTheLookupCarriesThem) {
  ASSERT_TRUE(NetworkNamespace::Available()) << "this test needs root and iproute2";
  NamespaceChain chain;
  chain.DelayEchoes(ECHO_RESPONDER, kDestinationDelayMs);

  FrameFixture f;
  f.alive = false;  // no start-up run: the trace test's is the one
  f.probe = nullptr;  // the run's echo sockets: inside the client namespace, or none at all
  f.services.segment.probe = chain.InClient([] { return diag::EchoContext::Open(diag::EchoContext::Mode::kRaw); });
  ASSERT_NE(f.services.segment.probe, nullptr);
  f.services.segment.carrier_resolver = NamespaceChain::kDestination;
  f.services.segment.default_destination = NamespaceChain::kDestination;
  f.services.segment.trace = diag::TraceTimings{diag::EchoTimings{600ms, 600ms, 3}, 5000ms};
  f.services.segment.echo = diag::EchoTimings{600ms, 100ms, 10};
  f.Answer("/dad-ozo/ip/ipquery.php", "校园网|校园网|未知");
  f.Start();
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_self"));
  f.frame->FindControl("diyurl")->SetText(NamespaceChain::kDestination);
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_tracetest"));

  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !f.Text("resultTrace").empty(); }, 30s));
  EXPECT_EQ(f.Text("resultTrace"), std::string("Trace测试完成，您到") + NamespaceChain::kDestination + "的路由跳数共3跳");
  ASSERT_TRUE(f.AwaitRequest(std::string("GET /dad-ozo/ip/ipquery.php?ipstr=") + chain.first_hop() + "|" +
                             NamespaceChain::kSecondHop + "|" + NamespaceChain::kDestination + "| "));
  auto* list = f.frame->FindControl<uikit::Container>("trace_hop_list");
  ASSERT_EQ(list->count(), 3u);
  auto cell = [&](std::size_t row, std::size_t column) {
    auto* layout = static_cast<uikit::Container*>(static_cast<uikit::Container*>(list->child(row))->child(0));
    return layout->child(column)->text();
  };
  EXPECT_EQ(cell(0, 1), chain.first_hop());
  EXPECT_EQ(cell(1, 1), NamespaceChain::kSecondHop);
  EXPECT_EQ(cell(2, 1), NamespaceChain::kDestination);
  // The destination answers its echoes late; its row shows that delay.
  EXPECT_GE(std::stoi(cell(2, 3)), kDestinationDelayMs);
  EXPECT_THAT(cell(2, 3), HasSubstr("毫秒"));
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.Text("trace-addr-3") == "未知"; }));

  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.Text("resultPing").starts_with("Ping测试完成"); }, 30s));
  f.ui.loop.AdvanceBy(15s);
  EXPECT_EQ(f.Text("resultLine1"), "良好:本地网关通畅");
  EXPECT_EQ(f.Text("resultLine4"), "良好:目标网络通畅");
}

}  // namespace
}  // namespace ui::testing

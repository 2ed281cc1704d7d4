// The trace test through the window: a run over a scripted network, its hop rows and their
// locations, the ping figures and the five verdict lines.
#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "uikit/container.h"
#include "uikit/edit.h"

namespace ui::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

int Count(FrameFixture& f, const std::string& part) {
  int n = 0;
  for (const auto& line : f.Requests()) n += line.find(part) != std::string::npos;
  return n;
}

class FrameTrace : public ::testing::Test {
 protected:
  void Open(const std::string& typed) {
    f.Start();
    f.frame->ShowFromTray();
    ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_self"));
    f.frame->FindControl("diyurl")->SetText(typed);
  }
  FrameFixture f;
};

TEST_F(FrameTrace, ATraceTestShowsTheHopsTheirLocationsThePingAndTheVerdict) {
  f.Answer("/dad-ozo/ip/ipquery.php", "校园网|校园网,未知");
  f.alive = false;  // no start-up run: the scripted destination answers ten requests, for this run
  Open(std::string("http://") + kDestination + ":8080/path?q=1");
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_tracetest"));
  EXPECT_EQ(f.Page(), 4);
  EXPECT_TRUE(f.session().manual_busy());
  EXPECT_EQ(f.Text("resultDestURL"), kDestination);
  EXPECT_EQ(f.Text("resultLine0"), "电脑设置良好");
  EXPECT_EQ(f.session().segment_state().Destination(), kDestination);
  ASSERT_TRUE(f.AwaitRequest(std::string("&action=click&&type=tracetest_new&value=") + kDestination + " "));

  // The hops of the route to the typed host, up to the host itself; the carrier's resolver,
  // which the segment run traces, is on another route.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !f.Text("resultTrace").empty(); }));
  EXPECT_EQ(f.Text("resultTrace"), std::string("Trace测试完成，您到") + kDestination + "的路由跳数共4跳");
  EXPECT_FALSE(f.session().manual_busy());
  EXPECT_EQ(f.session().state().hop_addresses, std::string("10.1.0.1|10.2.0.2|203.0.113.9|") + kDestination + "|");
  EXPECT_EQ(HopRows(*f.frame), (std::vector<std::string>{"10.1.0.1 1毫秒", "10.2.0.2 3毫秒", "203.0.113.9 8毫秒",
                                                  std::string(kDestination) + " 30毫秒"}));
  ASSERT_TRUE(f.AwaitRequest(std::string("GET /dad-ozo/ip/ipquery.php?ipstr=10.1.0.1|10.2.0.2|203.0.113.9|") +
                             kDestination + "| "));
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.Text("trace-addr-3") == "未知"; }));
  EXPECT_EQ(f.Text("trace-addr-1"), "校园网");
  EXPECT_EQ(f.Text("trace-addr-2"), "校园网");
  EXPECT_EQ(f.Text("trace-addr-4"), "地址查询中...");

  // The destination answers in 30 ms.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.Text("resultPing").starts_with("Ping测试完成"); }));
  EXPECT_EQ(f.Text("resultPing"), std::string("Ping测试完成，您到") + kDestination + "的网络时延为 30毫秒");

  f.ui.loop.AdvanceBy(15s);
  EXPECT_EQ(f.Text("resultPing"), "<f 8><c #2FFF2000>测试完成！小岚为你分析如下:</c></f>");
  EXPECT_EQ(f.Text("resultLine1"), "良好:本地网关通畅");
  EXPECT_EQ(f.Text("resultLine4"), "良好:目标网络通畅");
}

// A second trace shows only its own rows, and asks for the locations of its own hops only: the
// lookup's URL is cut at 1023 characters, so rows kept from earlier traces would crowd it out.
TEST_F(FrameTrace, ASecondTraceShowsOnlyItsOwnRows) {
  f.alive = false;
  // Two hosts, two routes.
  f.probe = std::make_shared<diag::ScriptedProbe>([](std::uint32_t destination, int ttl, int) {
    const bool first = destination == diag::Address(kDestination);
    const char* route[] = {"10.1.0.1", first ? "203.0.113.9" : "203.0.113.77"};
    if (ttl == 64 || ttl > 2) return diag::Answer(diag::DottedAddress(destination).c_str(), first ? 30 : 9);
    return diag::Answer(route[ttl - 1], 2, diag::kStatusTtlExpiredTransit);
  });
  Open(kDestination);
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_tracetest"));
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !f.Text("resultTrace").empty(); }));
  ASSERT_TRUE(f.AwaitRequest(std::string("ipstr=10.1.0.1|203.0.113.9|") + kDestination + "| "));
  EXPECT_EQ(HopRows(*f.frame).size(), 3u);

  f.frame->FindControl<uikit::TabLayout>("switch")->SelectItem(2);
  f.frame->FindControl("diyurl")->SetText("198.51.100.99");
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_tracetest"));
  EXPECT_TRUE(HopRows(*f.frame).empty()) << "the last trace's rows stayed";
  EXPECT_EQ(f.Text("resultTrace"), "");
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !f.Text("resultTrace").empty(); }));
  EXPECT_EQ(f.Text("resultTrace"), "Trace测试完成，您到198.51.100.99的路由跳数共3跳");
  EXPECT_EQ(HopRows(*f.frame),
            (std::vector<std::string>{"10.1.0.1 2毫秒", "203.0.113.77 2毫秒", "198.51.100.99 9毫秒"}));
  ASSERT_TRUE(f.AwaitRequest("GET /dad-ozo/ip/ipquery.php?ipstr=10.1.0.1|203.0.113.77|198.51.100.99| "));
}

// The colour a line of the trace page is written in; 0 when it has none of its own.
std::uint32_t LineColor(FrameFixture& f, const char* name) {
  const auto* line = f.frame->FindControl<uikit::Label>(name);
  return line != nullptr && line->text_color() ? line->text_color()->argb : 0;
}

// A host that does not resolve was not measured: the trace says so, the headline says why, and
// the lines on the path say "未测" for it as the report page does, never "良好", even while the
// figures at hand are an earlier run's towards another destination that answered well.
TEST_F(FrameTrace, AHostThatDoesNotResolveIsNotMeasured) {
  // Owned by the probe too: the run's threads may still ask it after the test has ended.
  auto hold = std::make_shared<std::atomic<bool>>(false);
  f.probe = std::make_shared<diag::ScriptedProbe>(
      [hold, good = diag::NetworkProbe(kResolver, GoodNetwork())](std::uint32_t destination, int ttl, int) {
        hold->wait(true);
        return good->SendEcho(destination, ttl, 0ms);
      });
  Open("http://300.1.1.1/");  // no address, and never a lookup; the start-up run measures the default destination
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.session().segment_state().Measured().destination; }));
  *hold = true;  // the trace's own run has not ended when its lines are drawn
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_tracetest"));
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !f.Text("resultTrace").empty(); }));
  EXPECT_EQ(f.Text("resultTrace"), "Trace测试未完成：无法解析300.1.1.1");
  EXPECT_FALSE(f.session().manual_busy());
  EXPECT_TRUE(HopRows(*f.frame).empty());
  f.ui.loop.AdvanceBy(15s);
  EXPECT_EQ(f.Text("resultPing"), "<f 8><c #2FFF2000>无法解析该域名</c></f>");
  EXPECT_EQ(f.Text("resultLine4"), "目标网络未测:无法解析目标地址");
  // Written grey, not in the green of a good point.
  EXPECT_EQ(LineColor(f, "resultLine4"), 0xFF808080u);
  EXPECT_EQ(LineColor(f, "resultLine1"), 0xFF2A8A2Au);
  *hold = false;
  hold->notify_all();
}

TEST_F(FrameTrace, EmptyInputOnlyAsksForAHost) {
  Open("");
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_tracetest"));
  ASSERT_EQ(f.ui.backend.message_boxes().size(), 1u);
  EXPECT_EQ(f.ui.backend.message_boxes()[0].text, "请输入有效的域名或IP进行诊断测试");
  EXPECT_EQ(f.ui.backend.message_boxes()[0].caption, "提示");
  EXPECT_EQ(f.Page(), 2);
  EXPECT_FALSE(f.session().manual_busy());
}

TEST_F(FrameTrace, EnterOnTheSelfTestPageStartsItToo) {
  Open("");
  ASSERT_TRUE(f.ui.backend.PressKey(*f.frame, uikit::kKeyReturn));
  EXPECT_EQ(f.ui.backend.message_boxes().size(), 1u);
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_report"));
  ASSERT_TRUE(f.ui.backend.PressKey(*f.frame, uikit::kKeyReturn));
  EXPECT_EQ(f.ui.backend.message_boxes().size(), 1u) << "Enter elsewhere does not";
}

TEST_F(FrameTrace, WithoutANetworkOrAGatewayNothingRuns) {
  f.connected = false;
  Open(kDestination);
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_tracetest"));
  EXPECT_EQ(f.Text("resultPing"), "网络未连接");
  EXPECT_FALSE(f.session().manual_busy());

  f.connected = true;
  f.gateway = false;
  f.frame->FindControl<uikit::TabLayout>("switch")->SelectItem(2);
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_tracetest"));
  EXPECT_EQ(f.Text("resultLine0"), "请设置网关");
  EXPECT_EQ(LineColor(f, "resultLine0"), 0xFFD0342Cu);
  EXPECT_EQ(f.Text("resultPing"), "");
  EXPECT_FALSE(f.session().manual_busy());
  f.ui.loop.AdvanceBy(20s);
  EXPECT_EQ(f.Text("resultLine1"), "") << "no verdict without a run";
}

TEST_F(FrameTrace, ATypedValueReachesTheServerWholeAndCannotAddParameters) {
  f.connected = false;  // the report goes out before the network check; nothing is probed
  Open("http://a.test&x=1/");
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_tracetest"));
  ASSERT_TRUE(f.AwaitRequest("&type=tracetest_new&value=a.test%26x%3D1 "));
  EXPECT_EQ(Count(f, "&x=1"), 0);
}

}  // namespace
}  // namespace ui::testing

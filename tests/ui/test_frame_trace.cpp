// The trace test through the window: a run over a scripted network, its hop rows and their
// locations, the ping figures and the five verdict lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame_fixture.h"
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
  EXPECT_TRUE(f.frame->state().manual_busy);
  EXPECT_EQ(f.Text("resultDestURL"), kDestination);
  EXPECT_EQ(f.Text("resultLine0"), "电脑设置良好");
  EXPECT_EQ(f.frame->segment_state().Destination(), kDestination);
  ASSERT_TRUE(f.AwaitRequest(std::string("&action=click&&type=tracetest_new&value=") + kDestination + " "));

  // The hops of the trace, up to the resolver that ends it.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !f.Text("resultTrace").empty(); }));
  EXPECT_EQ(f.Text("resultTrace"), std::string("Trace测试完成，您到") + kDestination + "的路由跳数共4跳");
  EXPECT_FALSE(f.frame->state().manual_busy);
  EXPECT_EQ(f.frame->state().hop_addresses, std::string("10.1.0.1|10.2.0.2|203.0.113.1|") + kResolver + "|");
  ASSERT_TRUE(f.AwaitRequest(std::string("GET /dad-ozo/ip/ipquery.php?ipstr=10.1.0.1|10.2.0.2|203.0.113.1|") +
                             kResolver + "| "));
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

TEST_F(FrameTrace, EmptyInputOnlyAsksForAHost) {
  Open("");
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_tracetest"));
  ASSERT_EQ(f.ui.backend.message_boxes().size(), 1u);
  EXPECT_EQ(f.ui.backend.message_boxes()[0].text, "请输入有效的域名或IP进行诊断测试");
  EXPECT_EQ(f.ui.backend.message_boxes()[0].caption, "提示");
  EXPECT_EQ(f.Page(), 2);
  EXPECT_FALSE(f.frame->state().manual_busy);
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
  EXPECT_FALSE(f.frame->state().manual_busy);

  f.connected = true;
  f.gateway = false;
  f.frame->FindControl<uikit::TabLayout>("switch")->SelectItem(2);
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_tracetest"));
  EXPECT_EQ(f.Text("resultLine0"), "请设置网关");
  EXPECT_EQ(f.Text("resultPing"), "");
  EXPECT_FALSE(f.frame->state().manual_busy);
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

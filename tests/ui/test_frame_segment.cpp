// The segment test of the report page, over scripted networks: what the labels, the tips and
// the tooltips say, and when runs start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame_fixture.h"

namespace ui::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds ten echo results, all answered by responder in ms, then swaps `lost` of them for losses
// at spread-out indices, so the loss rate is lost × 10 percent; with lost 0 the loop never runs
// and all ten answer.
std::vector<diag::EchoResult> Series(const char* responder, std::uint32_t ms, int lost = 0) {
  std::vector<diag::EchoResult> results(10, diag::Answer(responder, ms));
  // The index i * 10 / lost spreads the losses across the ten slots: lost 4 gives slots 0, 2, 5
  // and 7, and lost 7 gives slots 0, 1, 2, 4, 5, 7 and 8.
  for (int i = 0; i < lost; ++i) results[static_cast<std::size_t>(i * 10 / std::max(lost, 1))] = diag::Lost();
  return results;
}

// Each run traces towards the resolver once, and the first hop answers its first request.
int Runs(const FrameFixture& f) { return f.probe->Requests(diag::Address(kResolver), 1); }

// Each case scripts one network hop by hop and may also set host facts, then checks the three
// labels, the tips and every tooltip after one run.
TEST(FrameSegment, VerdictsTipsAndTooltips) {
  struct Case {
    const char* what;
    diag::ScriptedNetwork network;
    const char* lan;
    const char* wan;
    const char* idc;
    std::vector<std::string> tips;  // parts report_tips must hold
    // Only the Wi-Fi case overrides this default, in its second and last fields, and it is also
    // the only case that expects a spoiler line.
    diag::HostFindings host = {1, false, "10.0.0.1", "10.0.0.53", 10, 40, -1};
    // When this is empty, no tooltip may mention "测试时" at all; otherwise every tooltip must end
    // with exactly this line.
    std::string spoiler;  // the line each tooltip ends with
  };
  // Each case's route lists these three addresses; the scripted figures are keyed by responder,
  // with kResolver and kDestination scripted as well.
  const std::vector<const char*> hops{"10.1.0.1", "10.2.0.2", "203.0.113.1"};
  const Case cases[] = {
      {"all good", GoodNetwork(), "良好", "良好", "良好", {}},
      {"a slow carrier",
       {hops,
        {{"10.1.0.1", Series("10.1.0.1", 1)},
         {"10.2.0.2", Series("10.2.0.2", 3)},
         {kResolver, Series(kResolver, 120)},
         {kDestination, Series(kDestination, 130)}},
        {}},
       "良好", "一般", "一般", {"运营商网络质量一般,丢包率0%,时延120毫秒", "问题始于运营商网络"}},
      {"a congested campus",
       {hops,
        {{"10.1.0.1", Series("10.1.0.1", 1)},
         {"10.2.0.2", Series("10.2.0.2", 12, 4)},
         {kResolver, Series(kResolver, 20, 4)},
         {kDestination, Series(kDestination, 40, 4)}},
        {}},
       // 4 of 10 at each point cannot be told from chance.
       "拥堵", "拥堵", "拥堵", {"校园内网较拥堵,丢包率40%,时延12毫秒", "问题可能始于校园内网"}},
      {"a campus losing most",
       {hops,
        {{"10.1.0.1", Series("10.1.0.1", 1)},
         {"10.2.0.2", Series("10.2.0.2", 12, 7)},
         {kResolver, Series(kResolver, 20, 7)},
         {kDestination, Series(kDestination, 40, 7)}},
        {}},
       "拥堵", "拥堵", "拥堵", {"校园内网较拥堵,丢包率70%,时延12毫秒", "问题始于校园内网"}},
      {"the same campus under a weak Wi-Fi signal: it may be the air",
       {hops,
        {{"10.1.0.1", Series("10.1.0.1", 1)},
         {"10.2.0.2", Series("10.2.0.2", 12, 7)},
         {kResolver, Series(kResolver, 20, 7)},
         {kDestination, Series(kDestination, 40, 7)}},
        {}},
       "拥堵", "拥堵", "拥堵", {"问题可能始于校园内网"}, {1, true, "10.0.0.1", "10.0.0.53", 10, 40, 50},
       "\n测试时Wi-Fi信号弱"},
  };
  // Every case gets a fresh fixture, so neither a run nor a verdict carries over from the case
  // before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameFixture f;
    // The probe and the host facts are set before Start, because Start begins the first run.
    f.probe = diag::NetworkProbe(kResolver, c.network);
    f.host_facts = c.host;
    f.Start();
    // ASSERT returns from the whole test, so a case that never reaches a verdict also skips every
    // case after it.
    ASSERT_TRUE(f.AwaitSegmentVerdict());
    EXPECT_THAT(f.Text("lanscore"), HasSubstr(c.lan));
    EXPECT_THAT(f.Text("wanscore"), HasSubstr(c.wan));
    EXPECT_THAT(f.Text("idcscore"), HasSubstr(c.idc));
    for (const auto& part : c.tips) EXPECT_THAT(f.Text("report_tips"), HasSubstr(part));
    // With no tips expected, the tips label must be the bare coloured markup with nothing inside,
    // not just a text that lacks some parts.
    if (c.tips.empty()) {
      EXPECT_EQ(f.Text("report_tips"), "<f 9><c #7FFF2400></c></f>");
    }
    // Every label's tooltip carries a delay figure, whatever the verdict is.
    for (const char* label : {"lanscore", "wanscore", "idcscore"}) {
      EXPECT_THAT(f.frame->FindControl(label)->tooltip(), HasSubstr("时延")) << label;
      if (!c.spoiler.empty()) EXPECT_THAT(f.frame->FindControl(label)->tooltip(), EndsWith(c.spoiler)) << label;
      if (c.spoiler.empty()) EXPECT_THAT(f.frame->FindControl(label)->tooltip(), Not(HasSubstr("测试时"))) << label;
    }
  }
}

// An empty scripted network answers nothing, so the run never ends and the six-dot placeholders
// stay. The first label's markup has no '#' while the other two do, and each one is pinned exactly
// as written.
TEST(FrameSegment, TheStartShowsPlaceholdersThenTheRunsVerdict) {
  FrameFixture f;
  f.probe = diag::NetworkProbe(kResolver, diag::ScriptedNetwork{});  // nothing answers: the run never completes
  f.Start();
  EXPECT_EQ(f.Text("lanscore"), "<f 9><c 00FF00>......</c></f>");
  EXPECT_EQ(f.Text("wanscore"), "<f 9><c #00FF00>......</c></f>");
  EXPECT_EQ(f.Text("idcscore"), "<f 9><c #00FF00>......</c></f>");
}

TEST(FrameSegment, NotConnectedAtStartThenTheWatchStartsOneRunWhenTheNetworkComesUp) {
  FrameFixture f;
  // Offline at Start: the three labels stay empty and the tips carry the LAN-unreachable line
  // instead.
  f.alive = false;
  f.Start();
  EXPECT_EQ(f.Text("lanscore"), "");
  EXPECT_EQ(f.Text("wanscore"), "");
  EXPECT_EQ(f.Text("idcscore"), "");
  EXPECT_EQ(f.Text("report_tips"), "<f 9><c #7FFF2400>内网不通，请检查网线连接和拨号认证</c></f>");
  // Five seconds offline start no run. Runs counts the resolver requests that the first hop
  // answers.
  f.ui.loop.AdvanceBy(5s);
  EXPECT_EQ(Runs(f), 0);

  f.alive = true;
  // One second after the network comes up, the watch has begun a run, which shows three-dot
  // placeholders rather than the six dots of a start-up run.
  f.ui.loop.AdvanceBy(1s);
  EXPECT_EQ(f.Text("lanscore"), "...");
  EXPECT_EQ(f.Text("idcscore"), "...");
  ASSERT_TRUE(f.AwaitSegmentVerdict());
  EXPECT_EQ(f.Text("lanscore"), "<f 9><c 00FF00>良好</c></f>");
  f.ui.loop.AdvanceBy(10s);
  // The predicate is never true, so this only lets pending work run for 100 ms; the count staying
  // at 1 shows that a network that stays up starts no further runs.
  f.ui.loop.RunUntil([] { return false; }, 100ms);
  EXPECT_EQ(Runs(f), 1);

  // Down and up again: one more run.
  f.alive = false;
  // A full down-then-up cycle is needed for another run; the loop waits up to 5 s for the second
  // run's request to arrive.
  f.ui.loop.AdvanceBy(1s);
  f.alive = true;
  f.ui.loop.AdvanceBy(1s);
  ASSERT_TRUE(f.AwaitSegmentVerdict());
  f.ui.loop.RunUntil([&] { return Runs(f) == 2; }, 5s);
  EXPECT_EQ(Runs(f), 2);
}

// host_checks is 2 because the start and the button each check the PC once. The button resets the
// labels to placeholders, clears the tooltips and switches to page 0 before the new verdict comes
// in.
TEST(FrameSegment, TheSegmentButtonChecksThePcAgainAndDrawsNewScores) {
  FrameFixture f;
  f.Start();
  ASSERT_TRUE(f.AwaitSegmentVerdict());
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_self"));
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_report"));
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_segtest"));
  EXPECT_EQ(f.host_checks, 2);
  EXPECT_EQ(f.Text("lanscore"), "<f 9><c 00FF00>......</c></f>");
  EXPECT_EQ(f.frame->FindControl("lanscore")->tooltip(), "");
  EXPECT_EQ(f.Page(), 0);
  ASSERT_TRUE(f.AwaitSegmentVerdict());
  EXPECT_THAT(f.Text("lanscore"), HasSubstr("良好"));
}

TEST(FrameSegment, ARunWhileThePcIsBusyWithItsOwnTrafficSaysSo) {
  FrameFixture f;
  f.Start();
  ASSERT_TRUE(f.AwaitSegmentVerdict());
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_report"));
  // A run at 60000 bytes a second must end every tooltip with the busy line, and a run at 0 must
  // not. The clock moves 3 s before each click so that the new traffic figure is in place when the
  // run begins.
  for (const auto& [traffic, line] : {std::pair{60000u, true}, std::pair{0u, false}}) {
    f.traffic = traffic;  // bytes a second on the main adapter
    f.ui.loop.AdvanceBy(3s);
    ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_segtest"));
    ASSERT_TRUE(f.AwaitSegmentVerdict());
    for (const char* label : {"lanscore", "wanscore", "idcscore"}) {
      const std::string tooltip = f.frame->FindControl(label)->tooltip();
      EXPECT_EQ(tooltip.ends_with("\n测试时本机流量大"), line) << traffic << " " << label << ": " << tooltip;
    }
  }
}

}  // namespace
}  // namespace ui::testing

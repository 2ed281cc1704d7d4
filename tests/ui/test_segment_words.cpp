/*
 * Checks how diagnostic segment results become display text. SegmentVerdictTexts builds the three
 * coloured labels, the tips frame and the three tooltips from SegmentResults, together with
 * optional MeasuredPoints, a Blame and Spoilers. SegmentTooltip joins the measured figures with
 * the rule behind the rating, an upstream note and one line per spoiler. TraceVerdictLines and
 * TraceVerdictRatings rate the gateway and the three segments for the trace page, and
 * TraceLineColor colours each rating.
 */
#include "ui/segment_words.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../diag/segment_figures.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using diag::MeasuredPoints;
using diag::Segment;
using diag::Figures;
using diag::SegmentResults;
using diag::Blame;
using diag::Confidence;

// Used wherever the problem is taken to start, with certainty, in the campus segment.
const Blame kCampusCertain{Segment::kCampus, Confidence::kCertain};

TEST(SegmentVerdictTexts, AllGoodGivesGreenLabelsAndABareTipsFrame) {
  // All-zero results rate every segment good, and the tips frame keeps its tags with nothing
  // between them.
  SegmentVerdicts verdicts = SegmentVerdictTexts(SegmentResults{});
  EXPECT_EQ(verdicts.lan_label, "<f 9><c 00FF00>良好</c></f>");
  EXPECT_EQ(verdicts.wan_label, "<f 9><c 00FF00>良好</c></f>");
  EXPECT_EQ(verdicts.idc_label, "<f 9><c 00FF00>良好</c></f>");
  EXPECT_EQ(verdicts.tips, "<f 9><c #7FFF2400></c></f>");
}

TEST(SegmentVerdictTexts, EverySegmentThatIsNotGoodGetsItsTip) {
  SegmentResults results;
  // Loss 40 is above the congested bound of 30, carrier delay 200 is not above 200 so it is only
  // fair, and destination loss 20 is not below 20 so it is not good; the unset carrier loss prints
  // as 0.
  results.campus_loss = 40;   // congested
  results.campus_delay = 12;
  results.carrier_delay = 200;  // fair
  results.destination_loss = 20;  // fair
  results.destination_delay = 0;
  SegmentVerdicts verdicts = SegmentVerdictTexts(results, {}, kCampusCertain);
  // Label colours follow the rating: red for congested, blue for fair, green for good.
  EXPECT_EQ(verdicts.lan_label, "<f 9><c FF0000>拥堵</c></f>");
  EXPECT_EQ(verdicts.wan_label, "<f 9><c 0000FF>一般</c></f>");
  EXPECT_EQ(verdicts.idc_label, "<f 9><c 0000FF>一般</c></f>");
  // The tips open with the blame line, then give one line, in segment order, for each segment that
  // is not good.
  EXPECT_EQ(verdicts.tips,
            "<f 9><c #7FFF2400>问题始于校园内网<n>"
            "校园内网较拥堵,丢包率40%,时延12毫秒<n>"
            "运营商网络质量一般,丢包率0%,时延200毫秒<n>"
            "互联网网络质量一般,丢包率20%,时延0毫秒<n></c></f>");
}

// A certain blame says the problem starts in a segment, an uncertain one says it may start there,
// and no segment gives an empty string.
TEST(ProblemStartText, SaysMayWhenTheCountsCannotMakeItCertain) {
  EXPECT_EQ(ProblemStartText(kCampusCertain), "问题始于校园内网");
  EXPECT_EQ(ProblemStartText(Blame{Segment::kCarrier, Confidence::kUncertain}), "问题可能始于运营商网络");
  EXPECT_EQ(ProblemStartText(Blame{Segment::kDestination, Confidence::kCertain}), "问题始于互联网");
  EXPECT_EQ(ProblemStartText(Blame{std::nullopt, Confidence::kUncertain}), "");
}

// Each tooltip is the figures followed by the rule for the reached rating, with bounds per
// segment: campus is good below 20% and 20 ms and congested above 30% or 100 ms, carrier is
// congested above 200 ms, and destination is good below 100 ms and congested above 300 ms.
TEST(SegmentTooltip, FiguresAndTheRuleBehindTheWord) {
  struct Case {
    Segment segment;
    SegmentResults results;
    const char* tooltip;
    Blame blame = {};
  };
  // Figures takes a loss and a delay for each of campus, carrier and destination, each including
  // upstream. The segment's own part is the difference from the one before: carrier in
  // Figures(40,12,40,15,40,20) owns 40-40=0% and 15-12=3 ms. With loss at 100% the own-figures
  // sentence is left out.
  const Case cases[] = {
      {Segment::kCampus, Figures(5, 12, 5, 12, 5, 12), "丢包率 5%，时延 12 毫秒；良好需丢包率低于20%且时延低于20毫秒"},
      {Segment::kCampus, Figures(25, 12, 25, 12, 25, 12),
       "丢包率 25%，时延 12 毫秒；一般介于良好（丢包率低于20%且时延低于20毫秒）与拥堵（丢包率高于30%或时延高于100毫秒）之间"},
      {Segment::kCarrier, Figures(0, 5, 0, 201, 0, 201), "丢包率 0%，时延 201 毫秒；拥堵即丢包率高于30%或时延高于200毫秒"},
      {Segment::kDestination, Figures(0, 5, 0, 20, 0, 99), "丢包率 0%，时延 99 毫秒；良好需丢包率低于20%且时延低于100毫秒"},
      // Downstream of where the problem starts: the label's figures carry the upstream loss.
      {Segment::kCarrier, Figures(40, 12, 40, 15, 40, 20),
       "丢包率 40%，时延 15 毫秒；拥堵即丢包率高于30%或时延高于200毫秒\n"
       "问题始于校园内网，以上数据含上游的丢包与时延；本段自身丢包率 0%，时延 3 毫秒",
       kCampusCertain},
      {Segment::kDestination, Figures(0, 5, 35, 60, 35, 70),
       "丢包率 35%，时延 70 毫秒；拥堵即丢包率高于30%或时延高于300毫秒\n"
       "问题可能始于运营商网络，以上数据含上游的丢包与时延；本段自身丢包率 0%，时延 10 毫秒",
       Blame{Segment::kCarrier, Confidence::kUncertain}},
      {Segment::kDestination, Figures(100, 0, 100, 0, 100, 0),
       "丢包率 100%，时延 0 毫秒；拥堵即丢包率高于30%或时延高于300毫秒\n问题始于校园内网，以上数据含上游的丢包与时延",
       kCampusCertain},
      // The blamed segment itself, and one before it, carry no upstream note.
      {Segment::kCampus, Figures(40, 12, 40, 15, 40, 20), "丢包率 40%，时延 12 毫秒；拥堵即丢包率高于30%或时延高于100毫秒",
       kCampusCertain},
      {Segment::kCampus, Figures(0, 5, 35, 60, 35, 70), "丢包率 0%，时延 5 毫秒；良好需丢包率低于20%且时延低于20毫秒",
       Blame{Segment::kCarrier, Confidence::kCertain}},
  };
  for (const Case& c : cases) {
    // A default Blame adds no upstream note.
    EXPECT_EQ(SegmentTooltip(c.segment, c.results, {}, c.blame), c.tooltip) << static_cast<int>(c.segment);
  }
}

// The three Spoilers flags add, in this order, the weak Wi-Fi, high CPU and heavy local traffic
// lines after the figures. SegmentVerdictTexts passes the same flags to all three tooltips.
TEST(SegmentTooltip, EachThingThatMaySpoilTheRunGetsALine) {
  const SegmentResults results = Figures(5, 12, 5, 12, 5, 12);
  const std::string figures = "丢包率 5%，时延 12 毫秒；良好需丢包率低于20%且时延低于20毫秒";
  EXPECT_EQ(SegmentTooltip(Segment::kCampus, results, {}, {}, diag::Spoilers{true, true, true}),
            figures + "\n测试时Wi-Fi信号弱\n测试时CPU占用高\n测试时本机流量大");
  EXPECT_EQ(SegmentTooltip(Segment::kCampus, results, {}, {}, diag::Spoilers{false, false, true}),
            figures + "\n测试时本机流量大");
  EXPECT_EQ(SegmentTooltip(Segment::kCampus, results, {}, {}, diag::Spoilers{}), figures);
  const SegmentVerdicts verdicts = SegmentVerdictTexts(results, {}, {}, diag::Spoilers{true, false, false});
  for (const std::string* tooltip : {&verdicts.lan_tooltip, &verdicts.wan_tooltip, &verdicts.idc_tooltip}) {
    EXPECT_THAT(*tooltip, ::testing::EndsWith("\n测试时Wi-Fi信号弱"));
  }
}

// Campus loss is carried into the cumulative carrier and destination figures, so all three labels
// read congested even though those segments add no loss of their own. Only the tooltips, not the
// labels, separate upstream from own figures.
TEST(SegmentVerdictTexts, CampusLossKeepsThreeRedLabelsAndNamesWhereItStarts) {
  SegmentVerdicts verdicts = SegmentVerdictTexts(Figures(40, 12, 40, 15, 40, 20), {}, kCampusCertain);
  EXPECT_EQ(verdicts.lan_label, "<f 9><c FF0000>拥堵</c></f>");
  EXPECT_EQ(verdicts.wan_label, "<f 9><c FF0000>拥堵</c></f>");
  EXPECT_EQ(verdicts.idc_label, "<f 9><c FF0000>拥堵</c></f>");
  EXPECT_EQ(verdicts.tips,
            "<f 9><c #7FFF2400>问题始于校园内网<n>"
            "校园内网较拥堵,丢包率40%,时延12毫秒<n>"
            "运营商网络较拥堵,丢包率40%,时延15毫秒<n>"
            "互联网网络较拥堵,丢包率40%,时延20毫秒<n></c></f>");
  EXPECT_EQ(verdicts.lan_tooltip, "丢包率 40%，时延 12 毫秒；拥堵即丢包率高于30%或时延高于100毫秒");
  EXPECT_EQ(verdicts.wan_tooltip, SegmentTooltip(Segment::kCarrier, Figures(40, 12, 40, 15, 40, 20), {}, kCampusCertain));
  EXPECT_NE(verdicts.idc_tooltip.find("问题始于校园内网"), std::string::npos);
}

// The first MeasuredPoints flag stands for the campus exit and the second for the destination
// address. A false flag gives a grey label, a tips line with the reason and a tooltip holding only
// the reason, while the carrier label is still rated.
TEST(SegmentVerdictTexts, APointWithoutAnAddressIsNotMeasured) {
  struct Case {
    MeasuredPoints measured;
    const char *lan, *idc, *tips, *lan_tooltip, *idc_tooltip;
  };
  const char* kGood = "<f 9><c 00FF00>良好</c></f>";
  const char* kGrey = "<f 9><c 808080>未测</c></f>";
  const Case cases[] = {
      {{false, true}, kGrey, kGood, "<f 9><c #7FFF2400>校园内网未测,未找到校园出口<n></c></f>", "未测：未找到校园出口",
       "丢包率 0%，时延 0 毫秒；良好需丢包率低于20%且时延低于100毫秒"},
      {{true, false}, kGood, kGrey, "<f 9><c #7FFF2400>互联网未测,无法解析目标地址<n></c></f>",
       "丢包率 0%，时延 0 毫秒；良好需丢包率低于20%且时延低于20毫秒", "未测：无法解析目标地址"},
      {{false, false}, kGrey, kGrey,
       "<f 9><c #7FFF2400>校园内网未测,未找到校园出口<n>互联网未测,无法解析目标地址<n></c></f>", "未测：未找到校园出口",
       "未测：无法解析目标地址"},
  };
  for (const Case& c : cases) {
    // The run stores 0 and 0 for a point it could not reach; the figures stay as they are.
    SegmentVerdicts verdicts = SegmentVerdictTexts(SegmentResults{}, c.measured);
    EXPECT_EQ(verdicts.lan_label, c.lan);
    EXPECT_EQ(verdicts.wan_label, kGood);
    EXPECT_EQ(verdicts.idc_label, c.idc);
    EXPECT_EQ(verdicts.tips, c.tips);
    EXPECT_EQ(verdicts.lan_tooltip, c.lan_tooltip);
    EXPECT_EQ(verdicts.idc_tooltip, c.idc_tooltip);
  }
}

// The trace page's lines speak of the same points as the report page, and a point that was not
// measured reads "未测" there too, never a rating of figures nobody measured.
TEST(TraceVerdictLines, RateEachPointOrSayItWasNotMeasured) {
  struct Case {
    SegmentResults results;
    MeasuredPoints measured;
    std::array<std::string, 4> lines;
  };
  SegmentResults slow;
  slow.gateway_loss = 15;  // fair for the gateway, which is held to stricter bounds
  slow.campus_delay = 150;
  slow.carrier_delay = 60;
  slow.destination_loss = 40;
  const Case cases[] = {
      {SegmentResults{}, {}, {"良好:本地网关通畅", "良好:内网通畅", "良好:运营商网络通畅", "良好:目标网络通畅"}},
      {slow, {}, {"本地网关质量一般", "较慢:内网拥堵", "运营商网络质量一般", "较慢:目标网络拥堵"}},
      {SegmentResults{}, {true, false},
       {"良好:本地网关通畅", "良好:内网通畅", "良好:运营商网络通畅", "目标网络未测:无法解析目标地址"}},
      {SegmentResults{}, {false, true},
       {"良好:本地网关通畅", "内网未测:未找到校园出口", "良好:运营商网络通畅", "良好:目标网络通畅"}},
  };
  // The four lines are gateway, campus, carrier and destination, in that order. With
  // MeasuredPoints left default, every point is rated.
  for (const Case& c : cases) EXPECT_EQ(TraceVerdictLines(c.results, c.measured), c.lines);
}

// Each line's colour follows its rating, so a congested or unmeasured point never reads as good.
TEST(TraceVerdictRatings, FollowTheLinesAndColourThem) {
  diag::SegmentResults r;
  r.campus_loss = 25;        // fair
  r.carrier_loss = 40;       // congested
  // Ratings keep the same order as the lines, and an unmeasured point has no rating at all rather
  // than a rating of its zero figures.
  const auto ratings = TraceVerdictRatings(r, {true, false});
  EXPECT_EQ(ratings[0], diag::Rating::kGood);
  EXPECT_EQ(ratings[1], diag::Rating::kFair);
  EXPECT_EQ(ratings[2], diag::Rating::kCongested);
  EXPECT_EQ(ratings[3], std::nullopt);
  // A fair campus reads as "quality ordinary" rather than passing as good.
  const auto lines = TraceVerdictLines(r, {true, false});
  EXPECT_EQ(lines[1], "内网质量一般");
  EXPECT_EQ(lines[3], "目标网络未测:无法解析目标地址");
  EXPECT_EQ(TraceLineColor(diag::Rating::kGood), 0xFF2A8A2Au);  // the skin's own green
  EXPECT_EQ(TraceLineColor(diag::Rating::kFair), 0xFFB7791Fu);
  EXPECT_EQ(TraceLineColor(diag::Rating::kCongested), 0xFFD0342Cu);
  EXPECT_EQ(TraceLineColor(std::nullopt), 0xFF808080u);
}

TEST(TraceVerdictLines, TheGatewayHasStricterBoundsThanTheSegments) {
  struct Case {
    std::int32_t loss, delay;
    const char* line;
  };
  // The gateway is good only with loss and delay both below 10, and congested when either is above
  // 20: 9/9 is good, 10/0 and 20/20 are fair, 21/0 and 0/21 are congested.
  for (const Case& c : {Case{9, 9, "良好:本地网关通畅"}, Case{10, 0, "本地网关质量一般"}, Case{21, 0, "较慢:本地网关拥堵"},
                        Case{0, 21, "较慢:本地网关拥堵"}, Case{20, 20, "本地网关质量一般"}}) {
    diag::SegmentResults results;
    results.gateway_loss = c.loss;
    results.gateway_delay = c.delay;
    EXPECT_EQ(TraceVerdictLines(results)[0], c.line) << c.loss << "/" << c.delay;
  }
  // Campus loss 20 is neither below 20 nor above 30, so it is fair. Carrier delay 201 is above 200
  // and destination loss 31 is above 30, so both are congested.
  diag::SegmentResults r;
  r.campus_loss = 20;
  r.carrier_delay = 201;
  r.destination_loss = 31;
  EXPECT_THAT(TraceVerdictLines(r), ElementsAre("良好:本地网关通畅", "内网质量一般", "较慢:运营商网络拥堵", "较慢:目标网络拥堵"));
  EXPECT_THAT(TraceVerdictLines({}), ElementsAre("良好:本地网关通畅", "良好:内网通畅", "良好:运营商网络通畅", "良好:目标网络通畅"));
}

}  // namespace
}  // namespace ui

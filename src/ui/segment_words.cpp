/*
 * Words segment-test results for the report and trace pages. Each public function first asks diag
 * for a segment's point with PointOf. It then gives the not-measured wording, or rates the loss
 * and delay with RateSegment and picks text by the rating. WordsOf holds the per-segment phrases
 * they all share. SegmentVerdictTexts gathers the three labels, tooltips and the tips text in one
 * call, while the trace functions put the gateway, rated by RateGateway, ahead of the three
 * segments.
 */
#include "ui/segment_words.h"

#include "uikit/rich_text.h"

namespace ui {
namespace {

using diag::Rating;
using diag::Segment;

// Every word the window has for one segment.
struct SegmentWords {
  const char* name;
  const char* congested_lead;  // tips
  const char* fair_lead;
  const char* unmeasured_reason;  // why its point had no address
  const char* trace_good;         // the trace page's line
  const char* trace_congested;
  const char* trace_fair;
  const char* trace_name;
};

// Any segment other than campus or carrier, including a value outside the enum, falls through to
// the destination words.
const SegmentWords& WordsOf(Segment segment) {
  static const SegmentWords kCampus{"校园内网",       "校园内网较拥堵,丢包率", "校园内网质量一般,丢包率",
                                    "未找到校园出口", "良好:内网通畅",         "较慢:内网拥堵",
                                    "内网质量一般",   "内网"};
  // The carrier has an empty unmeasured reason, so each of its not-measured texts ends right after
  // the 未测 part.
  static const SegmentWords kCarrier{"运营商网络",         "运营商网络较拥堵,丢包率", "运营商网络质量一般,丢包率", "",
                                     "良好:运营商网络通畅", "较慢:运营商网络拥堵",     "运营商网络质量一般",
                                     "运营商网络"};
  static const SegmentWords kDestination{"互联网",           "互联网网络较拥堵,丢包率", "互联网网络质量一般,丢包率",
                                         "无法解析目标地址", "良好:目标网络通畅",       "较慢:目标网络拥堵",
                                         "目标网络质量一般", "目标网络"};
  switch (segment) {
    case Segment::kCampus: return kCampus;
    case Segment::kCarrier: return kCarrier;
    case Segment::kDestination: break;
  }
  return kDestination;
}

// Writes the figures as whole numbers: loss in percent and delay in milliseconds.
std::string Figures(std::int32_t loss, std::int32_t delay) {
  return "丢包率 " + std::to_string(loss) + "%，时延 " + std::to_string(delay) + " 毫秒";
}

std::string GoodRule(const diag::SegmentLimits& limits) {
  return "丢包率低于" + std::to_string(limits.good_loss) + "%且时延低于" + std::to_string(limits.good_delay) + "毫秒";
}

std::string CongestedRule(const diag::SegmentLimits& limits) {
  return "丢包率高于" + std::to_string(limits.congested_loss) + "%或时延高于" +
         std::to_string(limits.congested_delay) + "毫秒";
}

// Spells out the thresholds from LimitsOf that decide the given rating; congested is also the
// fallback for any value not listed.
std::string RuleText(Segment segment, Rating rating) {
  const diag::SegmentLimits limits = diag::LimitsOf(segment);
  switch (rating) {
    case Rating::kGood: return "良好需" + GoodRule(limits);
    case Rating::kFair: return "一般介于良好（" + GoodRule(limits) + "）与拥堵（" + CongestedRule(limits) + "）之间";
    case Rating::kCongested: break;
  }
  return "拥堵即" + CongestedRule(limits);
}

std::string TipLine(Segment segment, const diag::SegmentResults& r, const diag::MeasuredPoints& measured) {
  const diag::SegmentPoint point = diag::PointOf(segment, r, measured);
  const SegmentWords& words = WordsOf(segment);
  // A good segment adds no line; for example, a congested campus at loss 5 and delay 30 gives
  // 校园内网较拥堵,丢包率5%,时延30毫秒<n>.
  if (!point.measured) return std::string(words.name) + "未测," + words.unmeasured_reason + "<n>";
  const Rating rating = diag::RateSegment(segment, point.loss, point.delay);
  if (rating == Rating::kGood) return {};
  return std::string(rating == Rating::kCongested ? words.congested_lead : words.fair_lead) +
         std::to_string(point.loss) + "%,时延" + std::to_string(point.delay) + "毫秒<n>";
}

std::string LabelOf(Segment segment, const diag::SegmentResults& r, const diag::MeasuredPoints& measured) {
  const diag::SegmentPoint point = diag::PointOf(segment, r, measured);
  if (!point.measured) return NotMeasuredLabel();
  return RatingLabel(diag::RateSegment(segment, point.loss, point.delay));
}

std::string TraceLine(Rating rating, const char* good, const char* congested, const char* fair) {
  switch (rating) {
    case Rating::kGood: return good;
    case Rating::kCongested: return congested;
    case Rating::kFair: break;
  }
  return fair;
}

}  // namespace

std::string RatingLabel(Rating rating) {
  switch (rating) {
    case Rating::kGood: return "<f 9><c 00FF00>良好</c></f>";
    case Rating::kFair: return "<f 9><c 0000FF>一般</c></f>";
    case Rating::kCongested: break;
  }
  return "<f 9><c FF0000>拥堵</c></f>";
}

std::string NotMeasuredLabel() { return "<f 9><c 808080>未测</c></f>"; }

std::string ProblemStartText(const diag::Blame& blame) {
  if (!blame.segment) return {};
  const char* lead = blame.confidence == diag::Confidence::kCertain ? "问题始于" : "问题可能始于";
  return lead + std::string(WordsOf(*blame.segment).name);
}

std::string SegmentTooltip(Segment segment, const diag::SegmentResults& results, const diag::MeasuredPoints& measured,
                           const diag::Blame& blame, const diag::Spoilers& spoilers) {
  const diag::SegmentPoint point = diag::PointOf(segment, results, measured);
  std::string text = point.measured ? Figures(point.loss, point.delay) + "；" +
                                          RuleText(segment, diag::RateSegment(segment, point.loss, point.delay))
                                    : std::string("未测：") + WordsOf(segment).unmeasured_reason;
  // Only a measured segment that comes after the blamed one in the enum's order gets the upstream
  // note, and its own share is added only when SegmentOwnShares marks it known.
  if (point.measured && blame.segment && *blame.segment < segment) {
    text += "\n" + ProblemStartText(blame) + "，以上数据含上游的丢包与时延";
    const diag::SegmentShare own = diag::SegmentOwnShares(results, measured)[segment];
    if (own.known) text += "；本段自身" + Figures(own.loss, own.delay);
  }
  // Each spoiler adds its own line after any upstream note, whether or not the point was measured.
  if (spoilers.weak_wifi) text += "\n测试时Wi-Fi信号弱";
  if (spoilers.busy_cpu) text += "\n测试时CPU占用高";
  if (spoilers.own_traffic) text += "\n测试时本机流量大";
  return text;
}

SegmentVerdicts SegmentVerdictTexts(const diag::SegmentResults& r, const diag::MeasuredPoints& measured,
                                    const diag::Blame& blame, const diag::Spoilers& spoilers) {
  SegmentVerdicts verdicts;
  verdicts.lan_label = LabelOf(Segment::kCampus, r, measured);
  verdicts.wan_label = LabelOf(Segment::kCarrier, r, measured);
  verdicts.idc_label = LabelOf(Segment::kDestination, r, measured);
  verdicts.lan_tooltip = SegmentTooltip(Segment::kCampus, r, measured, blame, spoilers);
  verdicts.wan_tooltip = SegmentTooltip(Segment::kCarrier, r, measured, blame, spoilers);
  verdicts.idc_tooltip = SegmentTooltip(Segment::kDestination, r, measured, blame, spoilers);
  // The problem-start line comes first and ends in <n> like the segment lines; with no blamed
  // segment, the tips hold only the lines of segments that are not good, inside one colour tag.
  const std::string start = blame.segment ? ProblemStartText(blame) + "<n>" : std::string();
  verdicts.tips = "<f 9><c #7FFF2400>" + start + TipLine(Segment::kCampus, r, measured) +
                  TipLine(Segment::kCarrier, r, measured) + TipLine(Segment::kDestination, r, measured) +
                  "</c></f>";
  return verdicts;
}

// Parses the label's markup and keeps only its plain text, so the good label gives back 良好.
std::string LabelWord(const std::string& label) { return uikit::RichTextPlain(uikit::ParseRichText(label)); }

std::array<std::optional<Rating>, 4> TraceVerdictRatings(const diag::SegmentResults& r,
                                                        const diag::MeasuredPoints& measured) {
  // Slot 0 is the gateway, rated from its own figures. Slots 1 to 3 sit at the segment's enum
  // value plus one and stay empty where the point was not measured.
  std::array<std::optional<Rating>, 4> ratings{diag::RateGateway(r.gateway_loss, r.gateway_delay)};
  for (Segment segment : {Segment::kCampus, Segment::kCarrier, Segment::kDestination}) {
    const diag::SegmentPoint point = diag::PointOf(segment, r, measured);
    if (point.measured) {
      ratings[static_cast<std::size_t>(segment) + 1] = diag::RateSegment(segment, point.loss, point.delay);
    }
  }
  return ratings;
}

std::array<std::string, 4> TraceVerdictLines(const diag::SegmentResults& r, const diag::MeasuredPoints& measured) {
  const auto ratings = TraceVerdictRatings(r, measured);
  // The gateway line always comes from its rating. Each segment line uses its rating or, where
  // there is none, the trace name, 未测 and the reason.
  std::array<std::string, 4> lines{TraceLine(*ratings[0], "良好:本地网关通畅", "较慢:本地网关拥堵", "本地网关质量一般")};
  for (Segment segment : {Segment::kCampus, Segment::kCarrier, Segment::kDestination}) {
    const std::size_t line = static_cast<std::size_t>(segment) + 1;
    const SegmentWords& words = WordsOf(segment);
    lines[line] = ratings[line] ? TraceLine(*ratings[line], words.trace_good, words.trace_congested, words.trace_fair)
                                : std::string(words.trace_name) + "未测:" + words.unmeasured_reason;
  }
  return lines;
}

std::uint32_t TraceLineColor(std::optional<Rating> rating) {
  // No rating gives grey; congested is also the fallback colour for any rating value not listed.
  if (!rating) return 0xFF808080;
  switch (*rating) {
    case Rating::kGood: return 0xFF2A8A2A;
    case Rating::kFair: return 0xFFB7791F;
    case Rating::kCongested: break;
  }
  return 0xFFD0342C;
}

}  // namespace ui

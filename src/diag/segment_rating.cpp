#include "diag/segment_rating.h"

#include <algorithm>

namespace diag {
namespace {

constexpr std::int32_t kGoodLoss = 20;       // good below this loss
constexpr std::int32_t kCongestedLoss = 30;  // congested above this loss

struct Limits {
  std::int32_t good_delay;       // good below this delay (and below 20 % loss)
  std::int32_t congested_delay;  // congested above this delay (or above 30 % loss)
  const char* name;
  const char* congested_lead;
  const char* fair_lead;
  const char* unmeasured_reason;  // why its point had no address
};

const Limits& LimitsOf(Segment segment) {
  static const Limits kCampus{20, 100, "校园内网", "校园内网较拥堵,丢包率", "校园内网质量一般,丢包率",
                              "未找到校园出口"};
  static const Limits kCarrier{50, 200, "运营商网络", "运营商网络较拥堵,丢包率", "运营商网络质量一般,丢包率", ""};
  static const Limits kDestination{100, 300, "互联网", "互联网网络较拥堵,丢包率", "互联网网络质量一般,丢包率",
                                   "无法解析目标地址"};
  switch (segment) {
    case Segment::kCampus: return kCampus;
    case Segment::kCarrier: return kCarrier;
    case Segment::kDestination: break;
  }
  return kDestination;
}

constexpr Segment kSegments[] = {Segment::kCampus, Segment::kCarrier, Segment::kDestination};

struct Point {
  std::int32_t loss = 0, delay = 0;
  bool measured = true;
};

// The far end of a segment.
Point PointOf(Segment segment, const SegmentResults& r, const MeasuredPoints& measured) {
  switch (segment) {
    case Segment::kCampus: return {r.campus_loss, r.campus_delay, measured.campus_exit};
    case Segment::kCarrier: return {r.carrier_loss, r.carrier_delay, true};
    case Segment::kDestination: break;
  }
  return {r.destination_loss, r.destination_delay, measured.destination};
}

// The near end: the PC itself loses nothing and answers at once.
Point PointBefore(Segment segment, const SegmentResults& r, const MeasuredPoints& measured) {
  switch (segment) {
    case Segment::kCampus: return {};
    case Segment::kCarrier: return PointOf(Segment::kCampus, r, measured);
    case Segment::kDestination: break;
  }
  return PointOf(Segment::kCarrier, r, measured);
}

SegmentShare ShareOf(Segment segment, const SegmentResults& r, const MeasuredPoints& measured) {
  Point here = PointOf(segment, r, measured);
  Point before = PointBefore(segment, r, measured);
  SegmentShare share;
  if (!here.measured || !before.measured || before.loss >= 100) return share;
  share.known = true;
  // 1 - (1 - here) / (1 - before) in percent, rounded half up; a point that loses less than the
  // one before it (routers answering echoes at a lower priority) adds nothing.
  std::int32_t rise = std::max(0, here.loss - before.loss);
  std::int32_t rest = 100 - before.loss;
  share.loss = std::min(100, (200 * rise + rest) / (2 * rest));
  share.delay = std::max(0, here.delay - before.delay);
  share.rating = RateSegment(segment, share.loss, share.delay);
  return share;
}

std::string Figures(std::int32_t loss, std::int32_t delay) {
  return "丢包率 " + std::to_string(loss) + "%，时延 " + std::to_string(delay) + " 毫秒";
}

std::string GoodRule(const Limits& limits) {
  return "丢包率低于" + std::to_string(kGoodLoss) + "%且时延低于" + std::to_string(limits.good_delay) + "毫秒";
}

std::string CongestedRule(const Limits& limits) {
  return "丢包率高于" + std::to_string(kCongestedLoss) + "%或时延高于" + std::to_string(limits.congested_delay) + "毫秒";
}

std::string RuleText(Segment segment, Rating rating) {
  const Limits& limits = LimitsOf(segment);
  switch (rating) {
    case Rating::kGood: return "良好需" + GoodRule(limits);
    case Rating::kFair: return "一般介于良好（" + GoodRule(limits) + "）与拥堵（" + CongestedRule(limits) + "）之间";
    case Rating::kCongested: break;
  }
  return "拥堵即" + CongestedRule(limits);
}

std::string TipLine(Segment segment, const SegmentResults& r, const MeasuredPoints& measured) {
  Point point = PointOf(segment, r, measured);
  const Limits& limits = LimitsOf(segment);
  if (!point.measured) return std::string(limits.name) + "未测," + limits.unmeasured_reason + "<n>";
  Rating rating = RateSegment(segment, point.loss, point.delay);
  if (rating == Rating::kGood) return {};
  return std::string(rating == Rating::kCongested ? limits.congested_lead : limits.fair_lead) +
         std::to_string(point.loss) + "%,时延" + std::to_string(point.delay) + "毫秒<n>";
}

std::string LabelOf(Segment segment, const SegmentResults& r, const MeasuredPoints& measured) {
  Point point = PointOf(segment, r, measured);
  if (!point.measured) return NotMeasuredLabel();
  return RatingLabel(RateSegment(segment, point.loss, point.delay));
}

}  // namespace

Rating RateSegment(Segment segment, std::int32_t loss, std::int32_t delay) {
  const Limits& limits = LimitsOf(segment);
  if (loss < kGoodLoss && delay < limits.good_delay) return Rating::kGood;
  if (loss > kCongestedLoss || delay > limits.congested_delay) return Rating::kCongested;
  return Rating::kFair;
}

const char* RatingName(Rating rating) {
  switch (rating) {
    case Rating::kGood: return "good";
    case Rating::kFair: return "fair";
    case Rating::kCongested: break;
  }
  return "congested";
}

std::string RatingLabel(Rating rating) {
  switch (rating) {
    case Rating::kGood: return "<f 9><c 00FF00>良好</c></f>";
    case Rating::kFair: return "<f 9><c 0000FF>一般</c></f>";
    case Rating::kCongested: break;
  }
  return "<f 9><c FF0000>拥堵</c></f>";
}

std::string NotMeasuredLabel() { return "<f 9><c 808080>未测</c></f>"; }

SegmentShares SegmentOwnShares(const SegmentResults& results, const MeasuredPoints& measured) {
  SegmentShares shares;
  for (Segment segment : kSegments) {
    SegmentShare share = ShareOf(segment, results, measured);
    if (!shares.problem_start && share.known && share.rating != Rating::kGood) shares.problem_start = segment;
    shares.segments[static_cast<std::size_t>(segment)] = share;
  }
  return shares;
}

std::string ProblemStartText(Segment segment) { return std::string("问题始于") + LimitsOf(segment).name; }

std::string SegmentTooltip(Segment segment, const SegmentResults& results, const MeasuredPoints& measured) {
  Point point = PointOf(segment, results, measured);
  if (!point.measured) return std::string("未测：") + LimitsOf(segment).unmeasured_reason;
  std::string text = Figures(point.loss, point.delay) + "；" +
                     RuleText(segment, RateSegment(segment, point.loss, point.delay));
  SegmentShares shares = SegmentOwnShares(results, measured);
  if (shares.problem_start && *shares.problem_start < segment) {
    text += "\n问题始于" + std::string(LimitsOf(*shares.problem_start).name) + "，以上数据含上游的丢包与时延";
    const SegmentShare& own = shares[segment];
    if (own.known) text += "；本段自身" + Figures(own.loss, own.delay);
  }
  return text;
}

SegmentVerdicts SegmentVerdictTexts(const SegmentResults& r, const MeasuredPoints& measured) {
  SegmentVerdicts verdicts;
  verdicts.lan_label = LabelOf(Segment::kCampus, r, measured);
  verdicts.wan_label = LabelOf(Segment::kCarrier, r, measured);
  verdicts.idc_label = LabelOf(Segment::kDestination, r, measured);
  verdicts.lan_tooltip = SegmentTooltip(Segment::kCampus, r, measured);
  verdicts.wan_tooltip = SegmentTooltip(Segment::kCarrier, r, measured);
  verdicts.idc_tooltip = SegmentTooltip(Segment::kDestination, r, measured);
  SegmentShares shares = SegmentOwnShares(r, measured);
  std::string start = shares.problem_start ? ProblemStartText(*shares.problem_start) + "<n>" : std::string();
  verdicts.tips = "<f 9><c #7FFF2400>" + start + TipLine(Segment::kCampus, r, measured) +
                  TipLine(Segment::kCarrier, r, measured) + TipLine(Segment::kDestination, r, measured) +
                  "</c></f>";
  return verdicts;
}

}  // namespace diag

#include "diag/segment_rating.h"

namespace diag {
namespace {

struct Limits {
  std::int32_t good_delay;       // good below this delay (and below 20 % loss)
  std::int32_t congested_delay;  // congested above this delay (or above 30 % loss)
  const char* congested_lead;
  const char* fair_lead;
};

const Limits& LimitsOf(Segment segment) {
  static const Limits kCampus{20, 100, "校园内网较拥堵,丢包率", "校园内网质量一般,丢包率"};
  static const Limits kCarrier{50, 200, "运营商网络较拥堵,丢包率", "运营商网络质量一般,丢包率"};
  static const Limits kDestination{100, 300, "互联网网络较拥堵,丢包率", "互联网网络质量一般,丢包率"};
  switch (segment) {
    case Segment::kCampus: return kCampus;
    case Segment::kCarrier: return kCarrier;
    case Segment::kDestination: break;
  }
  return kDestination;
}

std::string TipLine(Segment segment, std::int32_t loss, std::int32_t delay) {
  Rating rating = RateSegment(segment, loss, delay);
  if (rating == Rating::kGood) return {};
  const Limits& limits = LimitsOf(segment);
  return std::string(rating == Rating::kCongested ? limits.congested_lead : limits.fair_lead) + std::to_string(loss) +
         "%,时延" + std::to_string(delay) + "毫秒<n>";
}

}  // namespace

Rating RateSegment(Segment segment, std::int32_t loss, std::int32_t delay) {
  const Limits& limits = LimitsOf(segment);
  if (loss < 20 && delay < limits.good_delay) return Rating::kGood;
  if (loss > 30 || delay > limits.congested_delay) return Rating::kCongested;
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

SegmentVerdicts SegmentVerdictTexts(const SegmentResults& r) {
  SegmentVerdicts verdicts;
  verdicts.lan_label = RatingLabel(RateSegment(Segment::kCampus, r.campus_loss, r.campus_delay));
  verdicts.wan_label = RatingLabel(RateSegment(Segment::kCarrier, r.carrier_loss, r.carrier_delay));
  verdicts.idc_label = RatingLabel(RateSegment(Segment::kDestination, r.destination_loss, r.destination_delay));
  verdicts.tips = "<f 9><c #7FFF2400>" + TipLine(Segment::kCampus, r.campus_loss, r.campus_delay) +
                  TipLine(Segment::kCarrier, r.carrier_loss, r.carrier_delay) +
                  TipLine(Segment::kDestination, r.destination_loss, r.destination_delay) + "</c></f>";
  return verdicts;
}

}  // namespace diag

#include "diag/segment_rating.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "diag/segment_run.h"

namespace diag {
namespace {

TEST(RateSegment, FirstMatchingRowDecides) {
  struct Case {
    Segment segment;
    std::int32_t loss, delay;
    Rating rating;
  };
  const Case cases[] = {
      {Segment::kCampus, 0, 19, Rating::kGood},        {Segment::kCampus, 19, 0, Rating::kGood},
      {Segment::kCampus, 20, 0, Rating::kFair},        {Segment::kCampus, 0, 20, Rating::kFair},
      {Segment::kCampus, 30, 100, Rating::kFair},      {Segment::kCampus, 31, 0, Rating::kCongested},
      {Segment::kCampus, 0, 101, Rating::kCongested},  {Segment::kCarrier, 0, 49, Rating::kGood},
      {Segment::kCarrier, 0, 50, Rating::kFair},       {Segment::kCarrier, 0, 200, Rating::kFair},
      {Segment::kCarrier, 0, 201, Rating::kCongested}, {Segment::kDestination, 19, 99, Rating::kGood},
      {Segment::kDestination, 0, 100, Rating::kFair},  {Segment::kDestination, 0, 300, Rating::kFair},
      {Segment::kDestination, 0, 301, Rating::kCongested}, {Segment::kDestination, 31, 0, Rating::kCongested},
      {Segment::kDestination, 100, 0, Rating::kCongested},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RateSegment(c.segment, c.loss, c.delay), c.rating)
        << static_cast<int>(c.segment) << " loss " << c.loss << " delay " << c.delay;
  }
}

TEST(SegmentVerdictTexts, AllGoodGivesGreenLabelsAndABareTipsFrame) {
  SegmentVerdicts verdicts = SegmentVerdictTexts(SegmentResults{});
  EXPECT_EQ(verdicts.lan_label, "<f 9><c 00FF00>良好</c></f>");
  EXPECT_EQ(verdicts.wan_label, "<f 9><c 00FF00>良好</c></f>");
  EXPECT_EQ(verdicts.idc_label, "<f 9><c 00FF00>良好</c></f>");
  EXPECT_EQ(verdicts.tips, "<f 9><c #7FFF2400></c></f>");
}

TEST(SegmentVerdictTexts, EverySegmentThatIsNotGoodGetsItsTip) {
  SegmentResults results;
  results.campus_loss = 40;   // congested
  results.campus_delay = 12;
  results.carrier_delay = 200;  // fair
  results.destination_loss = 20;  // fair
  results.destination_delay = 0;
  SegmentVerdicts verdicts = SegmentVerdictTexts(results);
  EXPECT_EQ(verdicts.lan_label, "<f 9><c FF0000>拥堵</c></f>");
  EXPECT_EQ(verdicts.wan_label, "<f 9><c 0000FF>一般</c></f>");
  EXPECT_EQ(verdicts.idc_label, "<f 9><c 0000FF>一般</c></f>");
  EXPECT_EQ(verdicts.tips,
            "<f 9><c #7FFF2400>校园内网较拥堵,丢包率40%,时延12毫秒<n>"
            "运营商网络质量一般,丢包率0%,时延200毫秒<n>"
            "互联网网络质量一般,丢包率20%,时延0毫秒<n></c></f>");
}

HopEntry Hop(const char* responder) {
  HopEntry entry;
  entry.answered = responder != nullptr;
  if (responder) inet_pton(AF_INET, responder, &entry.responder);
  return entry;
}

TEST(FindCampusExit, TheLastPrivateHopOfTheWalkFromHopOne) {
  constexpr std::uint32_t kEarlier = 0x0A090909;  // 10.9.9.9 from an earlier run
  struct Case {
    const char* what;
    std::vector<const char*> hops;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"private, private, private, public", {"10.1.0.1", "172.16.0.1", "192.168.3.1", "203.0.113.1"}, 0xC0A80301},
      {"public first hop keeps the earlier value", {"198.51.100.1", "10.0.0.1"}, kEarlier},
      {"an unanswered hop ends the walk", {"10.1.0.1", nullptr, "10.3.0.1"}, 0x0A010001},
      {"nothing answered", {}, kEarlier},
  };
  for (const Case& c : cases) {
    std::array<HopEntry, kHopCount> hops{};
    for (std::size_t i = 0; i < c.hops.size(); ++i) hops[i] = Hop(c.hops[i]);
    EXPECT_EQ(FindCampusExit(hops, kEarlier), c.expected) << c.what;
  }
  // Hop 32 is never looked at, even when every hop before it is private.
  std::array<HopEntry, kHopCount> all_private{};
  for (int i = 0; i < kHopCount; ++i) all_private[i] = Hop(("10.0.0." + std::to_string(i + 1)).c_str());
  EXPECT_EQ(FindCampusExit(all_private, 0), 0x0A00001Fu);
}

}  // namespace
}  // namespace diag

/*
 * Tests how loss and delay are rated per segment, how measured points' figures are split into each
 * segment's own share, and how the campus exit is picked from a trace. RateSegment is checked at
 * the edges of each segment's bands, SegmentOwnShares on results with and without the campus exit
 * or destination measured, and FindCampusExit on hop tables built by Hop. Each share's rating must
 * equal RateSegment of that share's own loss and delay, which ties the first two together.
 */
#include "diag/segment_rating.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "diag/segment_run.h"
#include "segment_figures.h"

namespace diag {
namespace {

TEST(RateSegment, FirstMatchingRowDecides) {
  struct Case {
    Segment segment;
    std::int32_t loss, delay;
    Rating rating;
  };
  // The cases sit on the band edges: the campus is good below 20 % loss and 20 ms, fair up to 30 %
  // and 100 ms inclusive, congested beyond; the carrier's delay bands end at 49 and 200 ms, the
  // destination's at 99 and 300 ms, and a destination above 30 % loss is congested whatever its
  // delay.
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

struct Own {
  bool known;
  std::int32_t loss, delay;
};

TEST(SegmentOwnShares, EachSegmentAddsToThePointBeforeIt) {
  constexpr MeasuredPoints kAll{};
  constexpr MeasuredPoints kNoExit{false, true};
  constexpr MeasuredPoints kNoDestination{true, false};
  constexpr Own kUnknown{false, 0, 0};
  struct Case {
    const char* what;
    SegmentResults results;
    MeasuredPoints measured;
    Own campus, carrier, destination;
  };
  // The six figures pair up as loss and delay of campus exit, carrier and destination, as the
  // expected shares show. Delay shares are differences from the point before, floored at zero;
  // loss compounds, so 10 % then 55 % gives 1 - 0.45 / 0.9 = 50 %, and 3 % then 25 % gives 22.7,
  // rounded to 23. A point that lost everything leaves every later segment unknown.
  const Case cases[] = {
      {"campus loss carried downstream", Figures(40, 12, 40, 15, 40, 20), kAll,
       {true, 40, 12}, {true, 0, 3}, {true, 0, 5}},
      {"carrier delay rise", Figures(0, 5, 0, 260, 0, 265), kAll,
       {true, 0, 5}, {true, 0, 255}, {true, 0, 5}},
      {"destination only", Figures(0, 3, 0, 10, 50, 40), kAll,
       {true, 0, 3}, {true, 0, 7}, {true, 50, 30}},
      {"loss compounds: 1 - 0.5 / 0.9", Figures(10, 1, 55, 2, 55, 3), kAll,
       {true, 10, 1}, {true, 50, 1}, {true, 0, 1}},
      {"rounded half up: 1 - 0.75 / 0.97", Figures(3, 1, 3, 2, 25, 3), kAll,
       {true, 3, 1}, {true, 0, 1}, {true, 23, 1}},
      {"less loss and delay downstream count as none", Figures(30, 90, 10, 40, 5, 40), kAll,
       {true, 30, 90}, {true, 0, 0}, {true, 0, 0}},
      {"campus exit lost everything", Figures(100, 0, 100, 0, 100, 0), kAll,
       {true, 100, 0}, kUnknown, kUnknown},
      {"carrier lost everything", Figures(0, 4, 100, 0, 100, 0), kAll,
       {true, 0, 4}, {true, 100, 0}, kUnknown},
      {"all good", Figures(5, 10, 10, 40, 15, 90), kAll,
       {true, 5, 10}, {true, 5, 30}, {true, 6, 50}},
      {"no campus exit: neither side of it is known", Figures(0, 0, 40, 10, 40, 12), kNoExit,
       kUnknown, kUnknown, {true, 0, 2}},
      {"no campus exit, trouble beyond the carrier", Figures(0, 0, 0, 10, 0, 400), kNoExit,
       kUnknown, kUnknown, {true, 0, 390}},
      {"destination unresolved", Figures(0, 3, 0, 300, 0, 0), kNoDestination,
       {true, 0, 3}, {true, 0, 297}, kUnknown},
  };
  for (const Case& c : cases) {
    SegmentShares shares = SegmentOwnShares(c.results, c.measured);
    const Own expected[] = {c.campus, c.carrier, c.destination};
    for (Segment segment : {Segment::kCampus, Segment::kCarrier, Segment::kDestination}) {
      const SegmentShare& share = shares[segment];
      // Indexing by the enum's value needs kCampus, kCarrier and kDestination to be 0, 1 and 2,
      // the order of `expected`.
      const Own& own = expected[static_cast<int>(segment)];
      SCOPED_TRACE(std::string(c.what) + ", segment " + std::to_string(static_cast<int>(segment)));
      EXPECT_EQ(share.known, own.known);
      // An unknown share's numbers are not checked.
      if (!own.known) continue;
      EXPECT_EQ(share.loss, own.loss);
      EXPECT_EQ(share.delay, own.delay);
      EXPECT_EQ(share.rating, RateSegment(segment, own.loss, own.delay));
    }
  }
}

// A null responder stands for an unanswered hop; the address is stored as inet_pton writes it, in
// network order.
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

#include "diag/segment_blame.h"

#include <gtest/gtest.h>

namespace diag {
namespace {

// A point's series: `sent` requests, `lost` of them unanswered, the answers `delay_ms` late,
// alternately `spread_ms` earlier and later.
PointSamples Series(std::uint32_t sent, std::uint32_t lost, double delay_ms, double spread_ms = 0.2) {
  PointSamples point{sent, {}};
  for (std::uint32_t i = 0; i < sent - lost; ++i) {
    const double ms = delay_ms + (i % 2 == 0 ? -spread_ms : spread_ms);
    point.round_trips_us.push_back(static_cast<std::uint32_t>(ms * 1000.0));
  }
  return point;
}

const PointSamples kGateway = Series(10, 0, 1);

SegmentSamples Path(PointSamples campus_exit, PointSamples carrier, PointSamples destination) {
  return {kGateway, std::move(campus_exit), std::move(carrier), std::move(destination)};
}

struct Case {
  const char* what;
  SegmentSamples samples;
  const char* blame;
  Confidence confidence;
  MeasuredPoints measured = {};
  Spoilers spoilers = {};
};

constexpr Confidence kCertain = Confidence::kCertain;
constexpr Confidence kUncertain = Confidence::kUncertain;

TEST(BlameSegment, NamesWhereTroubleStartsAndHowSureTheCountsMakeIt) {
  const Case cases[] = {
      {"a clean path", Path(Series(10, 0, 2), Series(10, 0, 8), Series(10, 0, 40)), "none", kCertain},
      // 1 of 10, 3 of 10 and 2 of 10 lost behind the campus gateway: ten samples cannot tell
      // 10 % from 30 %, so the loss every point shows is the campus's, pooled, and not sure.
      {"campus loss split unevenly by chance", Path(Series(10, 1, 2), Series(10, 3, 8), Series(10, 2, 40)), "campus",
       kUncertain},
      {"half lost from the campus on", Path(Series(10, 5, 2), Series(10, 5, 8), Series(10, 5, 40)), "campus",
       kCertain},
      {"a carrier losing 30 %", Path(Series(10, 0, 2), Series(10, 3, 8), Series(10, 3, 40)), "carrier", kUncertain},
      {"a carrier losing 40 %", Path(Series(10, 0, 2), Series(10, 4, 8), Series(10, 4, 40)), "carrier", kUncertain},
      {"a carrier losing 40 %, 50 requests a point", Path(Series(50, 0, 2), Series(50, 20, 8), Series(50, 20, 40)),
       "carrier", kCertain},
      {"a carrier losing 70 %", Path(Series(10, 0, 2), Series(10, 7, 8), Series(10, 7, 40)), "carrier", kCertain},
      {"a destination losing 70 %", Path(Series(10, 0, 2), Series(10, 0, 8), Series(10, 7, 40)), "destination",
       kCertain},
      {"two faults: the first is named", Path(Series(10, 6, 2), Series(10, 8, 8), Series(10, 8, 40)), "campus",
       kCertain},
      // The campus's one loss of ten is good; the carrier's clearly greater loss is its own.
      {"a little campus loss before a lossy carrier", Path(Series(10, 1, 2), Series(10, 7, 8), Series(10, 7, 40)),
       "carrier", kCertain},
      // The carrier got more through than the exit answered: some of the exit's loss may be its own.
      {"campus loss the points behind show less of", Path(Series(10, 6, 2), Series(10, 3, 8), Series(10, 3, 40)),
       "campus", kUncertain},
      {"a campus exit that rate-limits echo requests", Path(Series(10, 4, 2), Series(10, 0, 8), Series(10, 0, 40)),
       "none", kUncertain},
      {"a campus exit that never answers", Path(Series(10, 10, 0), Series(10, 0, 8), Series(10, 0, 40)), "none",
       kUncertain},
      // Its loss is its own, so the carrier's share cannot be told apart from the campus's.
      {"a silent campus exit before a lossy carrier", Path(Series(10, 10, 0), Series(10, 7, 8), Series(10, 7, 40)),
       "carrier", kUncertain},
      {"a rate-limiting exit before a lossy destination",
       Path(Series(10, 4, 2), Series(10, 0, 8), Series(10, 7, 40)), "destination", kCertain},
      {"everything lost from the campus on", Path(Series(10, 10, 0), Series(10, 10, 0), Series(10, 10, 0)), "campus",
       kCertain},
      {"a slow carrier", Path(Series(10, 0, 2), Series(10, 0, 150), Series(10, 0, 170)), "carrier", kCertain},
      {"a slow campus", Path(Series(10, 0, 150), Series(10, 0, 155), Series(10, 0, 180)), "campus", kCertain},
      // Busy hosts answer a millisecond or two apart: no slow-answering router in that.
      {"a slow campus seen from busy hosts", Path(Series(10, 0, 152.8, 3), Series(10, 0, 151.7, 3), Series(10, 0, 151.2, 3)),
       "campus", kCertain},
      // A mean of 70 ms over a carrier rated good below 50 ms, but answers from 10 to 130 ms.
      {"a carrier slow on average, widely spread", Path(Series(10, 0, 2), Series(10, 0, 70, 60), Series(10, 0, 90, 60)),
       "carrier", kUncertain},
      // 60 ms from the campus on, or a slow-answering exit before a 60 ms carrier: both fit.
      {"a slow exit before points that answer sooner", Path(Series(10, 0, 150), Series(10, 0, 60), Series(10, 0, 62)),
       "campus", kUncertain},
      {"an exit that answers slowly itself", Path(Series(10, 0, 150), Series(10, 0, 8), Series(10, 0, 40)), "none",
       kUncertain},
      // No segment's own share is bad (15 ms, then 40 ms), yet the carrier's 55 ms from the PC is.
      {"shares good, the sum is not", Path(Series(10, 0, 15), Series(10, 0, 55), Series(10, 0, 80)), "carrier",
       kUncertain},
      {"no campus exit: the carrier's share holds the campus's", Path({}, Series(10, 7, 8), Series(10, 7, 40)),
       "carrier", kUncertain, MeasuredPoints{false, true}},
      {"no destination", Path(Series(10, 5, 2), Series(10, 5, 8), {}), "campus", kCertain,
       MeasuredPoints{true, false}},
      {"a measured point whose series outlived the run proves nothing",
       Path(Series(10, 0, 2), Series(10, 0, 8), PointSamples{}), "none", kUncertain},
      {"campus trouble under a weak Wi-Fi signal may be the air",
       Path(Series(10, 5, 2), Series(10, 5, 8), Series(10, 5, 40)), "campus", kUncertain, {}, Spoilers{true}},
      {"a weak signal does not blur a carrier", Path(Series(10, 0, 2), Series(10, 7, 8), Series(10, 7, 40)), "carrier",
       kCertain, {}, Spoilers{true, true, true}},
  };
  for (const Case& c : cases) {
    const Blame blame = BlameSegment(c.samples, c.measured, c.spoilers);
    EXPECT_STREQ(BlameName(blame.segment), c.blame) << c.what;
    EXPECT_STREQ(ConfidenceName(blame.confidence), ConfidenceName(c.confidence)) << c.what;
  }
}

}  // namespace
}  // namespace diag

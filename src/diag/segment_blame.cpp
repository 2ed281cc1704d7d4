#include "diag/segment_blame.h"

#include <algorithm>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/hypergeometric.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>

namespace diag {
namespace {

constexpr double kNoise = 0.05;  // one-sided: 95 % sure
constexpr Segment kSegments[] = {Segment::kCampus, Segment::kCarrier, Segment::kDestination};

struct Counts {
  std::uint32_t lost = 0, sent = 0;
  double Rate() const { return sent == 0 ? 0.0 : static_cast<double>(lost) / sent; }
};

Counts& operator+=(Counts& a, Counts b) {
  a.lost += b.lost;
  a.sent += b.sent;
  return a;
}

// How likely `a` loses at least as many as it did if `a` and `b` lost alike: Fisher's exact
// test, one-sided.
double MoreLossByChance(Counts a, Counts b) {
  if (a.lost == 0) return 1.0;
  const std::uint32_t lost = a.lost + b.lost;
  const std::uint32_t sent = a.sent + b.sent;
  boost::math::hypergeometric_distribution<double> draw(lost, a.sent, sent);
  const std::uint32_t fewest = a.sent + lost > sent ? a.sent + lost - sent : 0;
  if (a.lost <= fewest) return 1.0;
  return boost::math::cdf(boost::math::complement(draw, a.lost - 1));
}

bool MoreLoss(Counts a, Counts b) { return MoreLossByChance(a, b) < kNoise; }

// The least loss rate the counts leave likely (exact binomial bound).
double LeastLossRate(Counts c) {
  if (c.lost == 0) return 0.0;
  return boost::math::binomial_distribution<double>::find_lower_bound_on_p(c.sent, c.lost, kNoise);
}

struct Delays {
  std::size_t count = 0;
  double mean = 0, variance = 0;  // milliseconds
};

Delays DelaysOf(const PointSamples& point) {
  Delays d;
  d.count = point.round_trips_us.size();
  if (d.count == 0) return d;
  for (std::uint32_t us : point.round_trips_us) d.mean += us / 1000.0;
  d.mean /= static_cast<double>(d.count);
  if (d.count < 2) return d;
  for (std::uint32_t us : point.round_trips_us) d.variance += std::pow(us / 1000.0 - d.mean, 2);
  d.variance /= static_cast<double>(d.count - 1);
  return d;
}

// The least difference of the means the samples leave likely: Welch's t, one-sided. `before`
// with no samples is the PC itself, zero exactly.
double LeastDelayRise(const Delays& here, const Delays& before) {
  const double rise = here.mean - before.mean;
  if (here.count < 2 || (before.count == 1)) return -INFINITY;  // no spread to judge by
  const double a = here.variance / static_cast<double>(here.count);
  const double b = before.count == 0 ? 0.0 : before.variance / static_cast<double>(before.count);
  if (a + b == 0) return rise;
  double freedom = static_cast<double>(here.count - 1);
  if (before.count > 1) {
    freedom = (a + b) * (a + b) /
              (a * a / static_cast<double>(here.count - 1) + b * b / static_cast<double>(before.count - 1));
  }
  const boost::math::students_t_distribution<double> t(freedom);
  return rise - boost::math::quantile(t, 1.0 - kNoise) * std::sqrt(a + b);
}

// One of the three far points (campus exit, carrier, destination) as evidence.
struct Point {
  bool measured = false;
  bool present = false;  // measured, and a request went
  Counts counts;
  Delays delays;
};

using Points = std::array<Point, 3>;  // indexed by Segment

Points PointsOf(const SegmentSamples& samples, const MeasuredPoints& measured) {
  Points points;
  const bool measured_at[] = {measured.campus_exit, true, measured.destination};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const PointSamples& s = samples[i + 1];
    const auto answered = static_cast<std::uint32_t>(s.round_trips_us.size());
    points[i].measured = measured_at[i];
    points[i].present = measured_at[i] && s.sent > 0;
    points[i].counts = {s.sent > answered ? s.sent - answered : 0, s.sent};
    points[i].delays = DelaysOf(s);
  }
  return points;
}

// The path's loss up to a point, as far as the points behind it confirm it: loss every later
// point shows too, pooled with theirs while they show no clearly greater loss (that is a later
// segment's own). Empty when a later point shows none, clearly less, or answers where this one
// answered nothing: this point drops echo requests itself.
std::optional<Counts> PathLoss(const Points& points, std::size_t at) {
  const Point& here = points[at];
  if (here.counts.lost == 0) return here.counts;
  Counts pool = here.counts;
  bool pooling = true;
  for (std::size_t j = at + 1; j < points.size(); ++j) {
    const Point& later = points[j];
    if (!later.present) continue;
    const bool all_lost = here.counts.lost == here.counts.sent && later.counts.lost < later.counts.sent;
    if (later.counts.lost == 0 || all_lost || MoreLoss(here.counts, later.counts)) return std::nullopt;
    if (pooling && MoreLoss(later.counts, pool)) pooling = false;
    if (pooling) pool += later.counts;
  }
  return pool;
}

// The path's delay up to a point: the least mean delay of it and the points behind it, since a
// router may answer its own echo requests later than it forwards. Empty without answers.
std::optional<Delays> PathDelay(const Points& points, std::size_t at) {
  if (points[at].delays.count == 0) return std::nullopt;
  Delays least = points[at].delays;
  for (std::size_t j = at + 1; j < points.size(); ++j) {
    if (points[j].present && points[j].delays.count > 0 && points[j].delays.mean < least.mean) least = points[j].delays;
  }
  return least;
}

std::int32_t Percent(double share) { return static_cast<std::int32_t>(std::lround(share * 100.0)); }

// Whether a later point lost less, or answered clearly sooner, than this one: then part of this
// one's figures may be its own answering, and no bound drawn from its own samples holds for the
// path. Sooner by less than a tenth of the segment's delay (and a millisecond) is the jitter of
// busy hosts and queues; it cannot turn a verdict, and a slow-answering router differs by far more.
constexpr double kAnswerJitterMs = 1.0;

bool LaterLostLess(const Points& points, std::size_t at) {
  return std::any_of(points.begin() + static_cast<std::ptrdiff_t>(at) + 1, points.end(), [&](const Point& later) {
    return later.present && later.counts.Rate() < points[at].counts.Rate();
  });
}

bool LaterAnsweredSooner(const Points& points, std::size_t at, double share_ms) {
  const double jitter = std::max(kAnswerJitterMs, share_ms / 10.0);
  return std::any_of(points.begin() + static_cast<std::ptrdiff_t>(at) + 1, points.end(), [&](const Point& later) {
    return later.present && later.delays.count > 0 && later.delays.mean + jitter < points[at].delays.mean;
  });
}

// The nearest earlier point whose figures are the path's, `usable` telling; the PC, which loses
// nothing and answers at once, when there is none.
template <typename Usable>
std::optional<std::size_t> PointBefore(const Points& points, std::size_t at, bool& told_apart, Usable usable) {
  told_apart = true;
  for (std::size_t j = at; j-- > 0;) {
    if (points[j].present && usable(j)) return j;
    told_apart = false;  // the share also holds whatever the skipped point's segment added
  }
  return std::nullopt;
}

// What a segment adds to the point before it, and whether that is bad beyond noise. The share
// is judged by the pooled loss; sureness by this point's own counts against the point before
// (they alone are samples of the path up to here), at 95 %.
struct OwnShare {
  bool bad = false;
  bool surely_bad = false;
};

OwnShare LossShare(Segment segment, const Points& points, std::size_t at) {
  const std::optional<Counts> pooled = points[at].present ? PathLoss(points, at) : std::nullopt;
  if (!pooled || pooled->lost == 0) return {};
  bool told_apart = true;
  const std::optional<std::size_t> before_at =
      PointBefore(points, at, told_apart, [&](std::size_t j) { return PathLoss(points, j).has_value(); });
  const Counts before = before_at ? points[*before_at].counts : Counts{};
  if (before.Rate() >= 1.0) return {};
  const Counts own = points[at].counts;
  const SegmentLimits limits = LimitsOf(segment);
  const double rest = 1.0 - before.Rate();
  OwnShare share;
  share.bad = Percent(1.0 - (1.0 - pooled->Rate()) / rest) >= limits.good_loss;
  const bool real = !before_at || MoreLoss(own, before);
  share.surely_bad = share.bad && told_apart && real && !LaterLostLess(points, at) &&
                     Percent(1.0 - (1.0 - LeastLossRate(own)) / rest) >= limits.good_loss;
  return share;
}

OwnShare DelayShare(Segment segment, const Points& points, std::size_t at) {
  const std::optional<Delays> here = points[at].present ? PathDelay(points, at) : std::nullopt;
  if (!here) return {};
  bool told_apart = true;
  const std::optional<std::size_t> before_at =
      PointBefore(points, at, told_apart, [&](std::size_t j) { return PathDelay(points, j).has_value(); });
  const Delays before = before_at ? *PathDelay(points, *before_at) : Delays{};  // the PC: zero
  const std::int32_t good = LimitsOf(segment).good_delay;
  OwnShare share;
  share.bad = here->mean - before.mean >= good;
  share.surely_bad = share.bad && told_apart && !LaterAnsweredSooner(points, at, here->mean - before.mean) &&
                     LeastDelayRise(points[at].delays, before) >= good;
  return share;
}

// A point's figures from the PC as the points behind it confirm them.
bool ConfirmedNotGood(Segment segment, const Points& points, std::size_t at) {
  if (!points[at].present) return false;
  const std::optional<Counts> loss = PathLoss(points, at);
  const std::optional<Delays> delay = PathDelay(points, at);
  return RateSegment(segment, loss ? Percent(loss->Rate()) : 0,
                     delay ? static_cast<std::int32_t>(delay->mean) : 0) != Rating::kGood;
}

// A point measured without a figure (its series outlived the run's wait) proves nothing good.
bool LooksGood(Segment segment, const Point& point) {
  if (!point.measured) return true;
  return point.present &&
         RateSegment(segment, Percent(point.counts.Rate()), static_cast<std::int32_t>(point.delays.mean)) ==
             Rating::kGood;
}

}  // namespace

Blame BlameSegment(const SegmentSamples& samples, const MeasuredPoints& measured, const Spoilers& spoilers) {
  const Points points = PointsOf(samples, measured);
  for (Segment segment : kSegments) {
    const auto at = static_cast<std::size_t>(segment);
    const OwnShare loss = LossShare(segment, points, at);
    const OwnShare delay = DelayShare(segment, points, at);
    if (!loss.bad && !delay.bad) continue;
    const bool sure = (loss.bad && loss.surely_bad) || (delay.bad && delay.surely_bad);
    const bool air = segment == Segment::kCampus && spoilers.weak_wifi;
    return {segment, sure && !air ? Confidence::kCertain : Confidence::kUncertain};
  }
  for (Segment segment : kSegments) {
    if (ConfirmedNotGood(segment, points, static_cast<std::size_t>(segment))) return {segment, Confidence::kUncertain};
  }
  const bool all_good = std::all_of(std::begin(kSegments), std::end(kSegments), [&](Segment segment) {
    return LooksGood(segment, points[static_cast<std::size_t>(segment)]);
  });
  return {std::nullopt, all_good ? Confidence::kCertain : Confidence::kUncertain};
}

const char* BlameName(std::optional<Segment> segment) {
  if (!segment) return "none";
  switch (*segment) {
    case Segment::kCampus: return "campus";
    case Segment::kCarrier: return "carrier";
    case Segment::kDestination: break;
  }
  return "destination";
}

const char* ConfidenceName(Confidence confidence) {
  return confidence == Confidence::kCertain ? "certain" : "uncertain";
}

}  // namespace diag

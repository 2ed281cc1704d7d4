/*
 * Checks the randomised pause helpers. Jittered spreads a pause around a centre. Backoff doubles
 * that centre from a first pause up to a ceiling, and Reset returns it to the first pause. Fixed
 * seeds make every run draw the same sequence.
 */
#include "util/backoff.h"

#include <gtest/gtest.h>

#include <set>

namespace util {
namespace {

using namespace std::chrono_literals;

TEST(Jittered, StaysWithinItsShareAndSpreadsOverIt) {
  std::mt19937 random(7);
  milliseconds lowest = 1h, highest = 0ms;
  std::set<milliseconds::rep> seen;
  for (int n = 0; n < 2000; ++n) {
    const milliseconds pause = Jittered(10s, random);
    lowest = std::min(lowest, pause);
    highest = std::max(highest, pause);
    // Integer division by 500 puts each pause in a half-second slice, so 9250 ms lands in slice
    // 18.
    seen.insert(pause.count() / 500);
  }
  EXPECT_GE(lowest, 8s);
  EXPECT_LE(highest, 12s);
  // Every half-second slice of the range is hit: the pauses are spread, not bunched at one end.
  EXPECT_EQ(seen.size(), 8u) << lowest.count() << " to " << highest.count();
}

TEST(Backoff, DoublesFromItsFirstPauseUpToItsMostAndStartsOverOnReset) {
  std::mt19937 random(11);
  Backoff backoff(30s, 30min);
  const milliseconds centres[] = {30s, 60s, 120s, 240s, 480s, 960s, 1800s, 1800s, 1800s};
  for (milliseconds centre : centres) {
    const milliseconds pause = backoff.Next(random);
    // Each pause must lie within 20% of its centre. Doubling from 30s would next give 1920s, which
    // passes 30min, so the centre holds at 1800s.
    EXPECT_GE(pause, centre * 8 / 10) << centre.count();
    EXPECT_LE(pause, centre * 12 / 10) << centre.count();
  }
  backoff.Reset();
  EXPECT_LE(backoff.Next(random), 36s);
}

}  // namespace
}  // namespace util

/*
 * Random spread for pauses, and a doubling retry pause that Next spreads before growing it.
 */
#include "util/backoff.h"

#include <algorithm>

namespace util {

milliseconds Jittered(milliseconds base, std::mt19937& random, double share) {
  std::uniform_real_distribution<double> spread(1.0 - share, 1.0 + share);
  return milliseconds(static_cast<milliseconds::rep>(static_cast<double>(base.count()) * spread(random)));
}

milliseconds Backoff::Next(std::mt19937& random) {
  const milliseconds pause = Jittered(next_, random);
  // First 1 s, most 5 s: pauses of 1, 2, 4, 5, 5 s, each spread.
  next_ = std::min(next_ * 2, most_);
  return pause;
}

}  // namespace util

#pragma once
// Pauses before trying again. Each is spread by a random share (±20 % by default), so that the
// clients of a campus that failed together, when its server restarted, do not all come back in
// the same second.
#include <chrono>
#include <random>

namespace util {

using std::chrono::milliseconds;

// `base` spread evenly over [base × (1 − share), base × (1 + share)].
milliseconds Jittered(milliseconds base, std::mt19937& random, double share = 0.2);

// A pause that starts at `first` and doubles after each use up to `most`; Reset starts it over.
class Backoff {
 public:
  Backoff(milliseconds first, milliseconds most) : first_(first), most_(most), next_(first) {}

  // The pause to wait now, spread; the one after it is twice as long.
  milliseconds Next(std::mt19937& random);
  void Reset() { next_ = first_; }

 private:
  milliseconds first_;
  milliseconds most_;
  milliseconds next_;
};

}  // namespace util

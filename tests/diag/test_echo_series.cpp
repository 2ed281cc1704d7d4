/*
 * Checks RunEchoSeries against a scripted probe: each case scripts the answer to each request by
 * its attempt number, runs one unpaced series of up to ten requests, then compares the sent,
 * received, loss and delay figures and the microsecond sum and mean. An Unreachable answer ends
 * the series and is not counted as sent.
 */
#include "diag/echo_series.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "scripted_probe.h"

namespace diag {
namespace {

// No pace: the scripted probe answers at once, so nothing here waits.
constexpr EchoTimings kNoPace{kEchoTimeout, std::chrono::milliseconds(0), 10};

TEST(RunEchoSeries, FiguresFromTheAnswersOfEachRequest) {
  struct Case {
    const char* what;
    std::vector<EchoResult> answers;  // request by request
    std::uint32_t sent, received;
    std::int32_t loss, delay;
    int requests;
  };
  const EchoResult a5 = Answer("203.0.113.2", 5);
  // Worked figures: 10 through 19 average 14.5, kept as 14; seven answers summing 6×5+41 = 71 give
  // 10, with 3 lost in 10 a loss of 30; two of three answered gives loss 33.3 rounded up to 34 and
  // delay (20+31)/2 = 25.5 kept as 25.
  const Case cases[] = {
      {"all answered: the mean round trip",
       {Answer("203.0.113.2", 10), Answer("203.0.113.2", 11), Answer("203.0.113.2", 12), Answer("203.0.113.2", 13),
        Answer("203.0.113.2", 14), Answer("203.0.113.2", 15), Answer("203.0.113.2", 16), Answer("203.0.113.2", 17),
        Answer("203.0.113.2", 18), Answer("203.0.113.2", 19)},
       10, 10, 0, 14, 10},
      {"seven of ten: the mean of the seven answered",
       {a5, Lost(), a5, a5, Lost(), a5, Answer("203.0.113.2", 41), Lost(), a5, a5}, 10, 7, 30, 10, 10},
      {"never answered", std::vector<EchoResult>(10, Lost()), 10, 0, 100, 0, 10},
      {"unreachable at once: nothing counted, no further request", {Unreachable()}, 0, 0, 0, 0, 1},
      {"two of three, then unreachable: loss 34", {Answer("203.0.113.2", 20), Lost(), Answer("203.0.113.2", 31), Unreachable()},
       3, 2, 34, 25, 4},
  };
  const std::uint32_t target = Address("203.0.113.2");
  for (const Case& c : cases) {
    auto probe = std::make_shared<ScriptedProbe>([&](std::uint32_t destination, int ttl, int attempt) {
      // Anything off the script is Unreachable, which stops the series, so the lists need no end
      // marker; a full ten-answer list ends by the request count instead.
      if (destination != target || ttl != 64 || attempt >= static_cast<int>(c.answers.size())) return Unreachable();
      return c.answers[static_cast<std::size_t>(attempt)];
    });
    EchoSeries series{"", target, probe};
    RunEchoSeries(series, kNoPace);
    EXPECT_EQ(series.sent, c.sent) << c.what;
    EXPECT_EQ(series.received, c.received) << c.what;
    EXPECT_EQ(series.loss, c.loss) << c.what;
    EXPECT_EQ(series.delay, c.delay) << c.what;
    // The probe counts the unreachable request too, so the last case made four requests though
    // only three count as sent.
    EXPECT_EQ(probe->TotalRequests(), c.requests) << c.what;
  }
}

// The whole-millisecond figures stay as they were; the microseconds give the mean that other
// tools would show.
TEST(RunEchoSeries, MeanDelayToTheMicrosecond) {
  using std::chrono::microseconds;
  struct Case {
    const char* what;
    std::vector<EchoResult> answers;
    std::int32_t delay;
    std::uint64_t sum_us;
    std::optional<std::uint32_t> mean_us;
  };
  // 50412+50100+51999 = 152511 us over three answers is a mean of exactly 50837 us, while the
  // whole-millisecond delay stays 50.
  const Case cases[] = {
      {"fractions below the millisecond count",
       {AnswerAfter("203.0.113.2", microseconds(50412)), AnswerAfter("203.0.113.2", microseconds(50100)), Lost(),
        AnswerAfter("203.0.113.2", microseconds(51999))},
       50, 152511, 50837},
      {"under a millisecond: delay 0, yet a mean", {AnswerAfter("203.0.113.2", microseconds(87))}, 0, 87, 87},
      {"never answered: no mean", {Lost(), Lost()}, 0, 0, std::nullopt},
      {"unreachable at once: no mean", {Unreachable()}, 0, 0, std::nullopt},
  };
  const std::uint32_t target = Address("203.0.113.2");
  for (const Case& c : cases) {
    // Only the attempt number matters here; destination and time-to-live are ignored.
    auto probe = std::make_shared<ScriptedProbe>([&](std::uint32_t, int, int attempt) {
      return attempt < static_cast<int>(c.answers.size()) ? c.answers[static_cast<std::size_t>(attempt)] : Unreachable();
    });
    EchoSeries series{"", target, probe};
    RunEchoSeries(series, kNoPace);
    EXPECT_EQ(series.delay, c.delay) << c.what;
    EXPECT_EQ(series.delay_sum_us, c.sum_us) << c.what;
    EXPECT_EQ(series.mean_delay_us, c.mean_us) << c.what;
  }
}

}  // namespace
}  // namespace diag

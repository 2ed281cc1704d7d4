/*
 * Sends a fixed number of echo requests at a steady pace and adds their counts and delays to the
 * caller's EchoSeries. Loss and the mean delays are worked out once the requests end.
 */
#include "diag/echo_series.h"

#include <thread>

namespace diag {

void RunEchoSeries(EchoSeries& series, const EchoTimings& timings, const EchoProgress& progress) {
  for (int request = 0; request < timings.requests; ++request) {
    const auto started = std::chrono::steady_clock::now();
    // Every request in a series uses a time-to-live of 64.
    EchoResult result = series.probe->SendEcho(series.address, 64, timings.timeout);
    // A failed request ends the series without being counted, so `sent` covers only answered and
    // lost requests.
    if (result.outcome == EchoOutcome::kFailed) break;
    ++series.sent;
    if (result.outcome == EchoOutcome::kAnswered) {
      ++series.received;
      series.delay_sum += result.round_trip_ms;
      series.delay_sum_us += result.round_trip_us;
      series.round_trips_us.push_back(result.round_trip_us);
      if (progress) progress(series);
    }
    // The pace is measured from the start of each request, so a slow answer shortens the wait, and
    // one slower than the pace starts the next request at once.
    std::this_thread::sleep_until(started + timings.pace);
  }
  // Loss uses integer arithmetic: 3 answered out of 4 gives 100 - 75 = 25, and 2 out of 3 gives
  // 100 - 66 = 34.
  if (series.sent > 0) series.loss = static_cast<std::int32_t>(100 - series.received * 100 / series.sent);
  if (series.received > 0) {
    series.delay = static_cast<std::int32_t>(static_cast<std::uint32_t>(series.delay_sum) / series.received);
    series.mean_delay_us = static_cast<std::uint32_t>(series.delay_sum_us / series.received);
  }
}

}  // namespace diag

#pragma once
// Ten echo requests to one target, one a second: its loss and average delay.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diag/echo_probe.h"

namespace diag {

// The product's pace; tests shorten it.
struct EchoTimings {
  std::chrono::milliseconds timeout = kEchoTimeout;     // for each request
  std::chrono::milliseconds pace{1000};                  // from one request's start to the next
  int requests = 10;
};

struct EchoSeries {
  std::string name;              // the target text; empty for a target given by address
  std::uint32_t address = 0;     // network byte order; 0 when it did not resolve
  std::shared_ptr<EchoProbe> probe;  // an EchoContext in the product
  std::uint32_t sent = 0;        // answered or lost
  std::uint32_t received = 0;    // answered
  std::uint64_t delay_sum = 0;   // ms over the answered requests
  std::int32_t loss = 0;         // percent, set when the series ends
  std::int32_t delay = 0;        // ms, set when the series ends
  std::uint64_t delay_sum_us = 0;             // the same sum to the microsecond
  std::optional<std::uint32_t> mean_delay_us{};  // set when the series ends with an answer
  std::vector<std::uint32_t> round_trips_us{};   // each answer's, in order: their spread tells noise apart
};

// Hears the series after each answer, with its figures so far.
using EchoProgress = std::function<void(const EchoSeries& so_far)>;

// Fills the series; a failed request (anything but an answer or a time-out) ends it early.
void RunEchoSeries(EchoSeries& series, const EchoTimings& timings = {}, const EchoProgress& progress = {});

}  // namespace diag

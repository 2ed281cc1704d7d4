/*
 * Traces the path to a destination with one detached worker per time-to-live, 1 to 32, all writing
 * into one shared HopTable. TraceHops counts the running workers in a shared Workers record and
 * waits on its condition variable until all have ended or the limit passes. The table and the
 * counter are held by shared pointers, so workers that outlast the wait still write to live
 * objects. Each worker stops at its first answer, at a failed send, or after its attempts.
 */
#include "diag/trace_hops.h"

#include <condition_variable>
#include <thread>

namespace diag {
namespace {

// Counts the workers still running, so the trace can wait for them with a limit.
struct Workers {
  std::mutex lock;
  std::condition_variable done;
  int running = 0;
};

}  // namespace

void RunHopWorker(HopTable& table, int hop_index, std::uint32_t destination, EchoProbe& probe,
                  const TraceTimings& timings) {
  for (int attempt = 0; attempt < timings.probe.requests; ++attempt) {
    const auto started = std::chrono::steady_clock::now();
    EchoResult result = probe.SendEcho(destination, hop_index + 1, timings.probe.timeout);
    // A failed send leaves the entry as it was, with its initial status.
    if (result.outcome == EchoOutcome::kFailed) return;
    {
      std::lock_guard<std::mutex> guard(table.lock);
      HopEntry& entry = table.entries[static_cast<std::size_t>(hop_index)];
      if (result.outcome == EchoOutcome::kAnswered) {
        entry.last_status = result.status;
        entry.responder = result.responder;
        entry.answered = true;
        entry.round_trip_us = result.round_trip_us;
        // An answer ends the worker; timeouts before it stay counted in unanswered.
        return;
      }
      entry.last_status = kStatusTimedOut;
      ++entry.unanswered;
    }
    // The pace counts from the attempt's start; with pace 1000 ms and a timeout that took 400 ms,
    // the worker sleeps 600 ms more. There is no sleep after the last attempt.
    if (attempt + 1 < timings.probe.requests) std::this_thread::sleep_until(started + timings.probe.pace);
  }
}

std::shared_ptr<HopTable> TraceHops(std::uint32_t destination, std::shared_ptr<EchoProbe> probe,
                                    const TraceTimings& timings) {
  auto table = std::make_shared<HopTable>();
  table->destination = destination;
  auto workers = std::make_shared<Workers>();
  for (int hop = 0; hop < kHopCount; ++hop) {
    {
      std::lock_guard<std::mutex> guard(workers->lock);
      ++workers->running;
    }
    try {
      std::thread([table, workers, probe, hop, destination, timings] {
        RunHopWorker(*table, hop, destination, *probe, timings);
        std::lock_guard<std::mutex> guard(workers->lock);
        --workers->running;
        workers->done.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> guard(workers->lock);
      // That hop stays unanswered, and the wait does not run to the limit for it.
      --workers->running;  // that hop stays unanswered
    }
  }
  std::unique_lock<std::mutex> lock(workers->lock);
  // The table is returned either way, and late workers may still change its entries.
  workers->done.wait_for(lock, timings.limit, [&] { return workers->running == 0; });
  return table;
}

}  // namespace diag

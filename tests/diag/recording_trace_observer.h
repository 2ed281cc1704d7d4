#pragma once
// What a trace test tells, written down in the order it was told, so a test compares the whole
// story at once and can wait for its end.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diag/destination_trace.h"

namespace diag {

class RecordingTraceObserver : public TraceObserver {
 public:
  void Hop(int hop, const std::string& address, std::int32_t delay_ms) override {
    Note("hop " + std::to_string(hop) + " " + address + " " + std::to_string(delay_ms));
  }
  void TraceDone(int hops) override { Note("trace done " + std::to_string(hops)); }
  void PingProgress(std::uint32_t delay_ms) override { Note("ping so far " + std::to_string(delay_ms)); }
  void PingDone(std::optional<std::uint32_t> delay_ms) override {
    Note("ping done " + (delay_ms ? std::to_string(*delay_ms) : std::string("none")), true);
  }
  void Failed(const std::string& why) override { Note("failed: " + why, true); }

  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }
  // The threads that told something.
  std::vector<std::thread::id> Tellers() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tellers_;
  }
  // Until PingDone or Failed; false when `limit` passed first.
  bool AwaitEnd(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(lock_);
    return end_.wait_for(lock, limit, [&] { return ended_; });
  }

 private:
  void Note(std::string event, bool last = false) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(std::move(event));
    tellers_.push_back(std::this_thread::get_id());
    if (last) {
      ended_ = true;
      end_.notify_all();
    }
  }

  mutable std::mutex lock_;
  std::condition_variable end_;
  bool ended_ = false;
  std::vector<std::string> events_;
  std::vector<std::thread::id> tellers_;
};

}  // namespace diag

/*
 * Records each event the run reports as a string under a mutex and wakes any waiter. AwaitEnded
 * blocks until the latest event is RunEnded, and Events returns a copy, so the test can inspect it
 * without holding the lock.
 */
#pragma once
// A shown run's view that records what the run told it, for a test thread to read.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fake_engines.h"
#include "tasks/shown_run.h"

namespace testing_tasks {

class RecordingView : public tasks::ShownRunView {
 public:
  void RunStarted() override { Add("RunStarted"); }
  void GroupCancelled(const std::string& gid) override { Add("GroupCancelled " + gid); }
  void GroupStarted(const std::string& gid) override { Add("GroupStarted " + gid); }
  void VerdictRequested(const std::string& gid) override { Add("VerdictRequested " + gid); }
  void GroupEnded(const std::string& gid) override { Add("GroupEnded " + gid); }
  void RunEnded() override { Add("RunEnded"); }

  bool AwaitEnded(std::chrono::milliseconds limit = kSafetyLimit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Only the last event counts. The predicate is also checked before waiting, so a run that has
    // already ended returns true at once; otherwise the result is false after `limit`.
    return changed_.wait_for(lock, limit, [&] { return !events_.empty() && events_.back() == "RunEnded"; });
  }
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }

  // Mutable so the const Events can still lock.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

}  // namespace testing_tasks

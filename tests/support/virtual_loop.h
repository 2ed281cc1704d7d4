#pragma once
// A message loop whose clock moves only when the test says so. Timers fire in time order as
// the test advances the clock; messages posted by real threads are handled in real time.

#include <atomic>
#include <chrono>
#include <functional>

#include "loop/message_loop.h"

namespace testing_support {

class VirtualLoop : public loop::MessageLoop {
 public:
  VirtualLoop();

  // Handles every post queued now; the clock stands still.
  void DrainPosted();
  // Moves the clock on by `step`: queued posts first, then each timer as the clock reaches its
  // due time, with the posts it caused handled before the next timer.
  void AdvanceBy(loop::Duration step);
  // Handles posts as they arrive from other threads until `done` holds or `limit` of real time
  // passes; the clock stands still. `done` is asked after each post and every few milliseconds.
  // Returns whether `done` held.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
  using loop::MessageLoop::QueuedPosts;

 protected:
  // Run and RunNested wait here: with no post queued the clock jumps to the next timer; with no
  // timer either, a post from another thread is awaited.
  void WaitForWork() override;

 private:
  std::atomic<loop::TimePoint> now_{loop::TimePoint{}};
};

}  // namespace testing_support

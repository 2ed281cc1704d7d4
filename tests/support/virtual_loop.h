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
  // passes; the clock stands still. Returns whether `done` held.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Until Quit: handles posts; with none queued jumps the clock to the next timer; with no
  // timer either, waits for a post.
  int Run() override;

  using loop::MessageLoop::QueuedPosts;

 private:
  std::atomic<loop::TimePoint> now_{loop::TimePoint{}};
};

}  // namespace testing_support

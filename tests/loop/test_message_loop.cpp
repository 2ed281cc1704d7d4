/*
 * Tests the MessageLoop contract on a virtual-clock loop whose time moves only when the test
 * advances it, on a headless loop with real time, and on a local backend that sleeps until its
 * wake hook signals. Windows attach to a loop and are reached through WindowHandles, which other
 * threads use to Post, Send or PostTask; the loop delivers these, and timer ticks, on the thread
 * that runs it. The tests pin the order of delivery, how timers repeat, restart, die and rearm,
 * and what becomes of handles, waiting senders and queued work once a window or the loop is gone.
 * They also pin how Quit unwinds nested runs, and that the wake hook is called after queuing and
 * outside the loop's lock.
 */
#include "loop/message_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "loop/headless_loop.h"
#include "support/recording_window.h"
#include "support/virtual_loop.h"

namespace loop {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::RecordingWindow;
using testing_support::VirtualLoop;

TEST(MessageLoop, MessagesFromSeveralThreadsArriveInOrderPerSender) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  constexpr int kSenders = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> senders;
  for (int sender = 0; sender < kSenders; ++sender) {
    senders.emplace_back([handle = window.handle(), sender] {
      // Each thread sends its index in `w` and a running count in `l`, so order per sender can be
      // checked after the threads interleave.
      for (int i = 0; i < kEach; ++i) handle.Post(1125, static_cast<std::uintptr_t>(sender), i);
    });
  }
  // Runs the loop on this thread until all 2000 messages have been handled.
  ASSERT_TRUE(loop.RunUntil([&] { return window.messages.size() == kSenders * kEach; }));
  for (auto& thread : senders) thread.join();

  std::map<std::uintptr_t, std::intptr_t> next;
  for (const Message& message : window.messages) {
    EXPECT_EQ(message.id, 1125u);
    // A new sender's `next` starts at 0, so each sender's counts must arrive as 0, 1, 2 and on,
    // with no gap or swap.
    EXPECT_EQ(message.l, next[message.w]++) << "sender " << message.w;
  }
  for (int sender = 0; sender < kSenders; ++sender) EXPECT_EQ(next[sender], kEach);
}

TEST(MessageLoop, TimersFireInTimeOrderAsTheClockAdvances) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  loop.SetTimer(window.handle(), 1, 300ms);
  loop.SetTimer(window.handle(), 2, 100ms);
  loop.SetTimer(window.handle(), 3, 200ms);

  loop.AdvanceBy(99ms);
  EXPECT_THAT(window.timers, IsEmpty());

  // At 350ms, timers repeat at their period: timer 2 has fired at 100, 200 and 300, timer 3 at 200
  // and timer 1 at 300. Each pair is (id, virtual ms), and where two are due at once the expected
  // order puts 3 before 2 and 1 before 2.
  loop.AdvanceBy(251ms);
  using T = std::pair<std::uint32_t, long>;
  EXPECT_THAT(window.timers, ElementsAre(T{2, 100}, T{3, 200}, T{2, 200}, T{1, 300}, T{2, 300}));
}

TEST(MessageLoop, RestartingATimerReplacesTheOldOne) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  loop.SetTimer(window.handle(), 7, 100ms);
  loop.AdvanceBy(60ms);
  // Restarted at 60, the next tick moves from 100 to 160.
  loop.SetTimer(window.handle(), 7, 100ms);
  loop.AdvanceBy(200ms);  // to 260
  using T = std::pair<std::uint32_t, long>;
  EXPECT_THAT(window.timers, ElementsAre(T{7, 160}, T{7, 260}));

  // Set at 260 with the new period, the next tick falls at 1260 and none comes in between.
  loop.SetTimer(window.handle(), 7, 1000ms);  // a new period takes over as well
  loop.AdvanceBy(999ms);
  EXPECT_EQ(window.timers.size(), 2u);
  loop.AdvanceBy(1ms);
  EXPECT_THAT(window.timers.back(), (T{7, 1260}));
}

TEST(MessageLoop, KilledTimerStopsAndAHandlerMayRearmItself) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  // A one-shot: the handler kills its own timer and arms another, as the count-downs do.
  window.on_timer = [&](std::uint32_t id) {
    loop.KillTimer(window.handle(), id);
    if (id == 5) loop.SetTimer(window.handle(), 6, 50ms);
  };
  loop.SetTimer(window.handle(), 5, 100ms);
  loop.AdvanceBy(1000ms);
  using T = std::pair<std::uint32_t, long>;
  // Timer 5 fires once at 100, and its handler arms 6 for 150, which also kills itself, so the
  // rest of the second stays quiet.
  EXPECT_THAT(window.timers, ElementsAre(T{5, 100}, T{6, 150}));
}

TEST(MessageLoop, PostsCausedByATimerAreHandledBeforeTheNextTimer) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  std::vector<std::string> events;
  window.on_timer = [&](std::uint32_t id) {
    events.push_back("timer " + std::to_string(id));
    window.handle().Post(1000 + id);
  };
  window.on_message = [&](const Message& message) {
    events.push_back("message " + std::to_string(message.id));
    return 0;
  };
  loop.SetTimer(window.handle(), 1, 10ms);
  loop.SetTimer(window.handle(), 2, 20ms);
  loop.AdvanceBy(20ms);
  // Over 20ms, timer 1 fires at 10 and 20 and timer 2 at 20; each tick's post is handled before
  // the next tick.
  EXPECT_THAT(events, ElementsAre("timer 1", "message 1001", "timer 2", "message 1002", "timer 1", "message 1001"));
}

TEST(MessageLoop, PostToADestroyedWindowIsDropped) {
  VirtualLoop loop;
  RecordingWindow survivor(loop);
  WindowHandle gone;
  {
    RecordingWindow window(loop);
    gone = window.handle();
    EXPECT_TRUE(gone.Post(1, 1));
    loop.SetTimer(gone, 3, 10ms);
  }  // detached with a message queued and a timer running
  survivor.handle().Post(2, 2);
  // Once the window has detached, Post reports the failure.
  EXPECT_FALSE(gone.Post(1, 3));
  EXPECT_FALSE(gone.PostTask([] { FAIL() << "a closure for a gone window ran"; }));
  loop.AdvanceBy(100ms);
  // The queued message and the running timer of the gone window reached no one; only the
  // survivor's post arrived.
  ASSERT_EQ(survivor.messages.size(), 1u);
  EXPECT_EQ(survivor.messages[0].id, 2u);
}

TEST(MessageLoop, HandleOutlivingItsLoopIsHarmless) {
  WindowHandle handle;
  {
    VirtualLoop loop;
    RecordingWindow window(loop);
    handle = window.handle();
  }
  EXPECT_FALSE(handle.Post(1));
  EXPECT_FALSE(handle.PostTask([] {}));
  // A Send to a window whose loop is gone returns 0 at once.
  EXPECT_EQ(handle.Send(1, 21), 0);
  EXPECT_FALSE(WindowHandle{}.Post(1));
}

TEST(MessageLoop, HandleTellsWhetherItsWindowIsAlive) {
  // Attached straight to the loop and never detached, so only the loop's end can end its handle.
  struct Window : MessageHandler {
    std::intptr_t OnMessage(const Message&) override { return 0; }
    void OnTimer(std::uint32_t) override {}
  } never_detached;
  EXPECT_FALSE(WindowHandle{}.Alive());
  WindowHandle detached;
  WindowHandle outlived;
  {
    VirtualLoop loop;
    outlived = loop.Attach(never_detached);
    {
      RecordingWindow window(loop);
      detached = window.handle();
      EXPECT_TRUE(detached.Alive());
      bool seen_from_another_thread = false;
      // Alive is read from a thread other than the loop's as well.
      std::thread([&] { seen_from_another_thread = detached.Alive(); }).join();
      EXPECT_TRUE(seen_from_another_thread);
    }
    EXPECT_FALSE(detached.Alive());
    EXPECT_TRUE(outlived.Alive());
  }
  EXPECT_FALSE(outlived.Alive());  // the loop's end alone ends it
}

TEST(MessageLoop, SendWaitsForTheAnswer) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  std::atomic<std::intptr_t> answer = -1;
  // The recording window answers a Send with twice its value, here 21 with 42. The sender blocks
  // until the loop runs below.
  std::thread sender([&] { answer = window.handle().Send(1224, 21); });
  ASSERT_TRUE(loop.RunUntil([&] { return !window.messages.empty(); }));
  sender.join();
  EXPECT_EQ(answer, 42);
}

TEST(MessageLoop, SendOnTheWindowThreadRunsAtOnce) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  // No loop is running, yet the answer comes back at once, so a Send from the loop's own thread is
  // handled directly.
  EXPECT_EQ(window.handle().Send(1, 5), 10);
  EXPECT_EQ(window.messages.size(), 1u);
}

// Waits in real time until the loop holds `count` unhandled posts.
bool WaitForQueued(const VirtualLoop& loop, std::size_t count) {
  // Polls each millisecond for up to 5000 tries, about five seconds, then reports whether the
  // count was reached.
  for (int i = 0; i < 5000 && loop.QueuedPosts() < count; ++i) std::this_thread::sleep_for(1ms);
  return loop.QueuedPosts() >= count;
}

TEST(MessageLoop, SenderIsReleasedWhenItsWindowGoesAway) {
  VirtualLoop loop;
  auto window = std::make_unique<RecordingWindow>(loop);
  std::atomic<std::intptr_t> answer = -1;
  std::thread sender([&, handle = window->handle()] { answer = handle.Send(1224, 21); });
  // The Send must be queued before the window goes, so what is tested is the release of a waiting
  // sender.
  ASSERT_TRUE(WaitForQueued(loop, 1));
  window.reset();
  sender.join();
  // A released sender gets 0.
  EXPECT_EQ(answer, 0);
}

TEST(MessageLoop, SenderIsReleasedWhenTheLoopEnds) {
  struct Window : MessageHandler {
    std::intptr_t OnMessage(const Message&) override { return 1; }
    void OnTimer(std::uint32_t) override {}
  } window;
  auto loop = std::make_unique<VirtualLoop>();
  WindowHandle handle = loop->Attach(window);
  std::atomic<std::intptr_t> answer = -1;
  std::thread sender([&] { answer = handle.Send(1224, 21); });
  ASSERT_TRUE(WaitForQueued(*loop, 1));
  loop.reset();  // the window never detached: the loop's end alone must free the sender
  sender.join();
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(handle.Post(1));
}

TEST(MessageLoop, PostedClosureRunsOnTheWindowThread) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  std::thread::id ran_on;
  std::thread poster([&] { window.handle().PostTask([&] { ran_on = std::this_thread::get_id(); }); });
  poster.join();
  // Queued work runs on the thread that drains it, this one.
  loop.DrainPosted();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MessageLoop, QuitFromAnotherThreadEndsRunWithItsCode) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  std::thread quitter([&] {
    window.handle().Post(1);
    // Quit is called from another thread after a post; Run returns the code it was given.
    loop.Quit(3);
  });
  EXPECT_EQ(loop.Run(), 3);
  quitter.join();
}

TEST(MessageLoop, VirtualRunJumpsToTheNextTimer) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  window.on_timer = [&](std::uint32_t) {
    if (window.timers.size() == 3) loop.Quit(0);
  };
  loop.SetTimer(window.handle(), 8, 60000ms);
  // With a virtual clock, Run jumps straight to each due timer, so three one-minute ticks pass at
  // once; the handler quits after the third.
  EXPECT_EQ(loop.Run(), 0);
  using T = std::pair<std::uint32_t, long>;
  EXPECT_THAT(window.timers, ElementsAre(T{8, 60000}, T{8, 120000}, T{8, 180000}));
}

TEST(HeadlessLoop, RunsRealTimersAndPostsUntilQuit) {
  HeadlessLoop loop;
  RecordingWindow window(loop);
  // Quits only once both have arrived, whichever comes first.
  auto quit_when_both = [&] {
    if (!window.timers.empty() && window.CountOf(1136) == 1) loop.Quit(7);
  };
  window.on_timer = [&](std::uint32_t id) {
    // Killed on its first tick, so the timer fires exactly once.
    loop.KillTimer(window.handle(), id);
    quit_when_both();
  };
  window.on_message = [&](const Message&) -> std::intptr_t {
    quit_when_both();
    return 0;
  };
  std::thread poster([handle = window.handle()] { handle.Post(1136, 1); });
  loop.SetTimer(window.handle(), 4, 30ms);
  EXPECT_EQ(loop.Run(), 7);
  poster.join();
  EXPECT_EQ(window.timers.size(), 1u);
  EXPECT_EQ(window.messages.size(), 1u);
}

TEST(MessageLoop, NestedLoopsEndOnlyByTheirOwnPredicate) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  bool outer_done = false;
  bool inner_done = false;
  std::vector<std::string> trace;
  window.on_message = [&](const Message& message) -> std::intptr_t {
    if (message.id == 1) {
      window.handle().Post(2);  // ends the outer loop's reason while the inner one runs
      window.handle().Post(3);
      // RunNested returns true when its predicate holds and false when a quit ends it.
      trace.push_back(loop.RunNested([&] { return inner_done; }) ? "inner done" : "inner quit");
    }
    if (message.id == 2) outer_done = true;
    if (message.id == 3) inner_done = true;
    return 0;
  };
  window.handle().Post(1);
  trace.push_back(loop.RunNested([&] { return outer_done; }) ? "outer done" : "outer quit");
  // Message 2 makes outer_done true while the inner loop runs, yet the inner loop keeps going
  // until message 3. Only then does the outer loop see its own predicate.
  EXPECT_THAT(trace, ElementsAre("inner done", "outer done"));
}

TEST(MessageLoop, QuitUnwindsEveryNestedLoopAndRunReturnsItsCode) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  std::vector<std::string> trace;
  window.on_message = [&](const Message& message) -> std::intptr_t {
    if (message.id == 1) {
      window.handle().Post(2);
      // A predicate that never holds, so only Quit can end this inner loop.
      trace.push_back(loop.RunNested([] { return false; }) ? "inner done" : "inner quit");
    }
    if (message.id == 2) loop.Quit(4);
    return 0;
  };
  window.handle().Post(1);
  EXPECT_EQ(loop.Run(), 4);
  EXPECT_THAT(trace, ElementsAre("inner quit"));
  EXPECT_FALSE(loop.Quitting());  // Run took the request
  loop.Quit(5);
  // A pending quit makes RunNested return false at once, yet leaves the request for Run, which
  // returns 5.
  EXPECT_FALSE(loop.RunNested([] { return false; }));
  EXPECT_EQ(loop.Run(), 5);
}

TEST(MessageLoop, NextTimerDueFollowsSetAndKill) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  EXPECT_EQ(loop.NextTimerDue(), std::nullopt);
  loop.SetTimer(window.handle(), 1, 500ms);
  loop.SetTimer(window.handle(), 2, 200ms);
  EXPECT_EQ(loop.NextTimerDue(), loop.Now() + 200ms);
  loop.KillTimer(window.handle(), 2);
  EXPECT_EQ(loop.NextTimerDue(), loop.Now() + 500ms);
  loop.AdvanceBy(500ms);
  // Timer 1 repeats, so after firing at 500ms it is due again 500ms later.
  EXPECT_EQ(loop.NextTimerDue(), loop.Now() + 500ms);
}

// A backend that sleeps on its own condition, as a GUI event loop does: only the wake hook
// can rouse it, so every kind of arrival must call the hook.
class HookDrivenLoop : public MessageLoop {
 public:
  // Runs on the real clock.
  HookDrivenLoop() : MessageLoop([] { return Clock::now(); }) {
    // The flag, set under the mutex, keeps a wake that arrives before the wait starts from being
    // lost.
    SetWakeHook([this] {
      std::lock_guard<std::mutex> guard(mutex_);
      woken_ = true;
      changed_.notify_one();
    });
  }
  // Cleared before the members go, so the loop keeps no hook pointing at this object.
  ~HookDrivenLoop() override { SetWakeHook(nullptr); }

  int slept_through = 0;  // waits that ended without a wake and without a due timer

 protected:
  // Sleeps until woken, until the next timer is due, or for ten seconds. A wait that ends with
  // neither a wake nor a due timer is counted as slept through.
  void WaitForWork() override {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto due = NextTimerDue();
    const auto limit = Clock::now() + 10s;  // a missing wake shows as a count, not a hang
    const bool woken = changed_.wait_until(lock, due ? std::min(*due, limit) : limit, [&] { return woken_; });
    if (!woken && !(due && Clock::now() >= *due)) ++slept_through;
    // Cleared for the next wait, so one wake ends only one sleep.
    woken_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
};

TEST(MessageLoop, TheWakeHookRousesABackendForPostsSendsTasksAndQuit) {
  HookDrivenLoop loop;
  RecordingWindow window(loop);
  std::atomic<std::intptr_t> answer = 0;
  bool task_ran = false;
  std::thread other([&, handle = window.handle()] {
    handle.Post(1, 1);
    answer = handle.Send(2, 21);
    handle.PostTask([&] { task_ran = true; });
    handle.Send(3);  // the task has run once this returns
    loop.Quit(6);
  });
  EXPECT_EQ(loop.Run(), 6);
  other.join();
  EXPECT_EQ(answer, 42);
  EXPECT_TRUE(task_ran);
  EXPECT_EQ(window.CountOf(1), 1u);
  // Zero means every post, send, task and quit woke the backend.
  EXPECT_EQ(loop.slept_through, 0);
}

TEST(MessageLoop, TheWakeHookRunsAfterThePostIsQueuedAndOutsideTheLock) {
  VirtualLoop loop;
  RecordingWindow window(loop);
  std::vector<std::size_t> queued_at_wake;
  std::mutex guard;
  // Reading the queue takes the loop's lock: a hook called under it would deadlock here.
  loop.SetWakeHook([&] {
    std::lock_guard<std::mutex> lock(guard);
    queued_at_wake.push_back(loop.QueuedPosts());
  });
  std::thread poster([handle = window.handle()] { handle.Post(1); });
  poster.join();
  // The hook ran once and already saw the post in the queue.
  EXPECT_THAT(queued_at_wake, ElementsAre(1u));
  loop.Quit(0);
  // Quit calls the hook as well; the post is still queued, since nothing ran it.
  EXPECT_THAT(queued_at_wake, ElementsAre(1u, 1u));
}

TEST(MessageLoop, AClearedHookOrAGoneLoopNeverWakesAgain) {
  int wakes = 0;
  WindowHandle handle;
  {
    VirtualLoop loop;
    RecordingWindow window(loop);
    handle = window.handle();
    loop.SetWakeHook([&] { ++wakes; });
    handle.Post(1);
    EXPECT_EQ(wakes, 1);
    loop.SetWakeHook(nullptr);
    handle.Post(1);
    loop.Quit(0);
    // With the hook cleared, neither the post nor the quit called anything.
    EXPECT_EQ(wakes, 1);
    // A hook set just before the loop ends.
    loop.SetWakeHook([&] { ++wakes; });
  }
  EXPECT_FALSE(handle.Post(1));
  // Neither the last hook nor the post through a dead handle woke anything.
  EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace loop

namespace loop {
namespace {

// A condition that no post announces (a file written, a child gone) is seen while it holds,
// not only when the limit runs out: here it holds for a while and then no more.
TEST(VirtualLoopRunUntil, SeesAConditionThatComesWithoutAPost) {
  testing_support::VirtualLoop loop;
  std::mutex lock;
  std::condition_variable changed;
  bool holds = false;
  bool seen = false;
  // The other thread holds `holds` true for at most five seconds, half of RunUntil's limit, and
  // then clears it.
  std::thread other([&] {
    std::unique_lock<std::mutex> guard(lock);
    holds = true;
    changed.wait_for(guard, std::chrono::seconds(5), [&] { return seen; });
    holds = false;
  });
  // A loop that looked at its predicate only when a post came or when the limit ran out would find
  // `holds` false by then; the predicate must be polled while the condition lasts.
  const bool found = loop.RunUntil([&] {
    std::lock_guard<std::mutex> guard(lock);
    seen = seen || holds;
    if (seen) changed.notify_all();
    return seen;
  }, std::chrono::seconds(10));
  other.join();
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace loop

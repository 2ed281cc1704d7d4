#pragma once
// The window thread's message loop, as the client sees it: windows attach to it and get a
// WindowHandle; any thread posts (id, w, l) messages, sends one and waits for the answer, or
// posts a closure through that handle; the window thread alone sets timers and runs the loop.
//
// All posts go through one queue, so the messages of one sender arrive in the order it sent
// them. A handle outlives what it names: posting to a window that has detached, or to a loop
// that is gone, is a silent no-op, and a send waiting on either returns 0.
//
// Backends (Qt, headless real time, virtual time for tests) differ only in how they wait and
// what clock they read; the queue, the targets and the timers live here.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace loop {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = std::chrono::milliseconds;
using TargetId = std::uint64_t;

struct Message {
  std::uint32_t id = 0;
  std::uintptr_t w = 0;
  std::intptr_t l = 0;
};

// What a window is to the loop; called on the window thread only.
class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  virtual std::intptr_t OnMessage(const Message& message) = 0;
  virtual void OnTimer(std::uint32_t timer_id) = 0;
};

struct Mailbox;

// A thread-safe address of one attached window. Copyable; the empty handle names nothing.
class WindowHandle {
 public:
  WindowHandle() = default;

  // False when the message was dropped because the window or the loop is gone.
  bool Post(std::uint32_t id, std::uintptr_t w = 0, std::intptr_t l = 0) const;
  bool PostTask(std::function<void()> task) const;
  // Blocks until the window has handled the message and returns its answer; called on the
  // window thread it runs the handler at once. 0 when the window or the loop is gone.
  std::intptr_t Send(std::uint32_t id, std::uintptr_t w = 0, std::intptr_t l = 0) const;
  // False once the window has detached or its loop is gone; a thread that serves the window
  // alone may end then.
  bool Alive() const;

  TargetId target() const { return target_; }
  explicit operator bool() const { return target_ != 0; }

 private:
  friend class MessageLoop;
  WindowHandle(std::weak_ptr<Mailbox> mailbox, TargetId target) : mailbox_(std::move(mailbox)), target_(target) {}

  std::weak_ptr<Mailbox> mailbox_;
  TargetId target_ = 0;
};

class MessageLoop {
 public:
  virtual ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Window thread. A detached window gets nothing more: its queued messages and its timers
  // are dropped and senders waiting on it are released.
  WindowHandle Attach(MessageHandler& handler);
  void Detach(const WindowHandle& window);

  // Window thread. A timer fires every `period` until killed; setting a timer id that runs
  // already restarts it with the new period.
  void SetTimer(const WindowHandle& window, std::uint32_t timer_id, Duration period);
  void KillTimer(const WindowHandle& window, std::uint32_t timer_id);

  // Runs until Quit and returns its code.
  virtual int Run() = 0;
  // Any thread: ends the running loop once the current handler returns.
  void Quit(int code);

  TimePoint Now() const { return now_(); }

 protected:
  explicit MessageLoop(std::function<TimePoint()> now);

  // Handles the oldest queued post; false when there was none.
  bool DispatchPosted();
  // Fires the earliest timer due at `now`; false when none was due.
  bool FireDueTimer(TimePoint now);
  std::optional<TimePoint> NextTimerDue() const;
  // Blocks until a post arrives, Quit is called or `until` (real time) passes.
  void WaitForPost(std::optional<TimePoint> until);
  std::size_t QueuedPosts() const;
  // The code passed to Quit, once; empty while nobody asked the loop to end.
  std::optional<int> TakeQuit();

 private:
  struct Timer {
    TargetId target;
    std::uint32_t id;
    Duration period;
    TimePoint due;
    std::uint64_t order;  // breaks ties between timers due at the same moment
  };

  std::vector<Timer>::iterator FindTimer(TargetId target, std::uint32_t id);

  std::function<TimePoint()> now_;
  std::shared_ptr<Mailbox> mailbox_;
  std::vector<Timer> timers_;
  std::uint64_t timer_order_ = 0;
};

}  // namespace loop

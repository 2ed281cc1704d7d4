#pragma once
// The window thread's message loop, as the client sees it: windows attach to it and get a
// WindowHandle; any thread posts (id, w, l) messages, sends one and waits for the answer, or
// posts a closure through that handle; the window thread alone sets timers and runs the loop.
// The window thread is the thread that constructs the loop.
//
// All posts go through one queue, so the messages of one sender arrive in the order it sent
// them. A handle outlives what it names: posting to a window that has detached, or to a loop
// that is gone, is a silent no-op, and a send waiting on either returns 0.
//
// Loops nest as a stack: `Run` is the outermost (the program's), `RunNested` runs a modal
// dialog or a message box until its own predicate holds, so closing one dialog never ends
// another. `Quit` means only "the program is ending": every running loop unwinds, and `Run`
// returns the code.
//
// Backends (Qt, headless real time, virtual time for tests) differ only in how they wait and
// what clock they read; the queue, the targets and the timers live here. A GUI backend lets
// its own event loop do the waiting: the wake hook tells it that a post or a quit arrived
// from any thread, and `NextTimerDue` how long it may sleep.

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
  // When the earliest timer is due, on this loop's clock; empty without timers.
  std::optional<TimePoint> NextTimerDue() const;

  // Window thread. The outermost loop: handles posts and timers until Quit, returns its code.
  int Run();
  // Window thread. A nested loop: handles posts and timers until `done` holds (true) or the
  // program is ending (false; the quit request stays for the loops outside to see).
  bool RunNested(const std::function<bool()>& done);
  // Any thread: the program is ending. Every running loop returns once the current handler
  // has; a later Run returns at once.
  void Quit(int code);
  bool Quitting() const;

  // Window thread. `wake` is called on the posting thread, outside the loop's locks, after
  // every post, PostTask, Send and Quit, so a GUI backend can wake its own event loop; it must
  // not block. Replacing or clearing it, and the loop's end, wait for a call in progress: an
  // old hook never runs afterwards.
  void SetWakeHook(std::function<void()> wake);

  TimePoint Now() const { return now_(); }

 protected:
  explicit MessageLoop(std::function<TimePoint()> now);

  // Blocks until there may be work: a post, a quit request or the next timer's due time.
  virtual void WaitForWork() = 0;

  // Handles the oldest queued post; false when there was none.
  bool DispatchPosted();
  // Fires the earliest timer due at `now`; false when none was due.
  bool FireDueTimer(TimePoint now);
  // Blocks until a post arrives, Quit is called or `until` (real time) passes.
  void WaitForPost(std::optional<TimePoint> until);
  std::size_t QueuedPosts() const;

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

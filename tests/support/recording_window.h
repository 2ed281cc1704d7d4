/*
 * A test double for loop::MessageHandler that attaches itself to a MessageLoop when built and
 * detaches when destroyed. Every message and timer tick that reaches it is appended to public
 * vectors for the test to inspect. The optional on_message and on_timer hooks let a test choose
 * the reply or react to a tick.
 */
#pragma once
// A window that records the messages and timers that reach it, attached for its lifetime.

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "loop/message_loop.h"

namespace testing_support {

class RecordingWindow : public loop::MessageHandler {
 public:
  // loop_ is declared before handle_, so it is already set when Attach's result is stored.
  explicit RecordingWindow(loop::MessageLoop& loop) : loop_(loop), handle_(loop.Attach(*this)) {}
  ~RecordingWindow() override { loop_.Detach(handle_); }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  // Answers w * 2 unless `on_message` says otherwise.
  std::intptr_t OnMessage(const loop::Message& message) override {
    // The message is recorded before the hook runs, so a hook that looks at `messages` already
    // sees it.
    messages.push_back(message);
    if (on_message) return on_message(message);
    // The default reply lets a test check which value came back, e.g. w = 21 answers 42.
    return static_cast<std::intptr_t>(message.w) * 2;
  }
  void OnTimer(std::uint32_t timer_id) override {
    // The time comes from the loop's own Now(), not a system clock, and is converted to
    // loop::Duration ticks.
    auto now = std::chrono::duration_cast<loop::Duration>(loop_.Now().time_since_epoch()).count();
    timers.emplace_back(timer_id, static_cast<long>(now));
    if (on_timer) on_timer(timer_id);
  }

  const loop::WindowHandle& handle() const { return handle_; }
  std::size_t CountOf(std::uint32_t id) const {
    std::size_t count = 0;
    // The comparison adds 1 or 0 for each message.
    for (const loop::Message& message : messages) count += message.id == id;
    return count;
  }

  std::vector<loop::Message> messages;
  std::vector<std::pair<std::uint32_t, long>> timers;  // (id, the loop's clock in milliseconds)
  std::function<std::intptr_t(const loop::Message&)> on_message;
  std::function<void(std::uint32_t)> on_timer;

 private:
  loop::MessageLoop& loop_;
  loop::WindowHandle handle_;
};

}  // namespace testing_support

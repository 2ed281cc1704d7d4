#include "support/virtual_loop.h"

#include <algorithm>

namespace testing_support {

VirtualLoop::VirtualLoop() : loop::MessageLoop([this] { return now_.load(); }) {}

void VirtualLoop::DrainPosted() {
  while (DispatchPosted()) {
  }
}

void VirtualLoop::AdvanceBy(loop::Duration step) {
  const loop::TimePoint target = now_.load() + step;
  DrainPosted();
  for (auto due = NextTimerDue(); due && *due <= target; due = NextTimerDue()) {
    now_ = std::max(now_.load(), *due);
    FireDueTimer(now_);
    DrainPosted();
  }
  now_ = target;
}

bool VirtualLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // Not every condition comes with a post (a file written, a child gone): it is asked again
  // after each slice of real time as well.
  constexpr std::chrono::milliseconds kSlice{10};
  const auto deadline = loop::Clock::now() + limit;
  while (!done()) {
    if (DispatchPosted()) continue;
    const auto now = loop::Clock::now();
    if (now >= deadline) return false;
    WaitForPost(std::min(deadline, now + kSlice));
  }
  return true;
}

void VirtualLoop::WaitForWork() {
  if (auto due = NextTimerDue()) {
    now_ = std::max(now_.load(), *due);
  } else {
    WaitForPost(std::nullopt);
  }
}

}  // namespace testing_support

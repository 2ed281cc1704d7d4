#include "loop/headless_loop.h"

namespace loop {

HeadlessLoop::HeadlessLoop() : MessageLoop([] { return Clock::now(); }) {}

int HeadlessLoop::Run() {
  for (;;) {
    if (auto code = TakeQuit()) return *code;
    if (DispatchPosted()) continue;
    if (FireDueTimer(Clock::now())) continue;
    WaitForPost(NextTimerDue());
  }
}

}  // namespace loop

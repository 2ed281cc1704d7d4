/*
 * Real-time loop that sleeps until a post, quit or the next timer.
 */
#include "loop/headless_loop.h"

namespace loop {

HeadlessLoop::HeadlessLoop() : MessageLoop([] { return Clock::now(); }) {}

void HeadlessLoop::WaitForWork() { WaitForPost(NextTimerDue()); }

}  // namespace loop

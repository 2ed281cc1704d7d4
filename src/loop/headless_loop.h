#pragma once
// The message loop of command-line runs: real time, no window system.

#include "loop/message_loop.h"

namespace loop {

class HeadlessLoop : public MessageLoop {
 public:
  HeadlessLoop();

 protected:
  void WaitForWork() override;
};

}  // namespace loop

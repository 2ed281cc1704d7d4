#pragma once
// The message loop of command-line runs: real time, no window system.

#include "uikit/message_loop.h"

namespace uikit {

class HeadlessLoop : public MessageLoop {
 public:
  HeadlessLoop();
  int Run() override;
};

}  // namespace uikit

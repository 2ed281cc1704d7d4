#pragma once
// The message loop of the product: it runs inside Qt's event loop on the window thread. A post,
// send or quit from any thread wakes Qt through the wake hook (a posted event, no polling), and
// while the loop waits, Qt sleeps exactly until the next due timer, so an idle client uses no
// CPU. Qt's own events (paint, input, tray) are handled while the loop waits, nested loops
// included, so posts and timers keep flowing while a dialog or message box is up.
//
// Needs the QApplication of this thread; construct the loop after it and destroy it before.

#include <memory>

#include "loop/message_loop.h"

class QObject;
class QTimer;

namespace uikit::qt {

class QtLoop : public loop::MessageLoop {
 public:
  QtLoop();
  ~QtLoop() override;

 protected:
  void WaitForWork() override;

 private:
  std::unique_ptr<QObject> waker_;  // target of the wake events
  std::unique_ptr<QTimer> timer_;   // single shot, armed for the next due timer
};

}  // namespace uikit::qt

#pragma once
// A message box on the screen: a Qt box over its owner with the caption, text, buttons and
// icon that `spec` describes. It is shown without Qt's own modal loop; the message loop runs
// nested until the user answers, so posts and timers keep being handled while the box is up
// (an answer from the server may arrive while a question is on screen).

#include "loop/message_loop.h"
#include "uikit/message_box.h"

class QWidget;

namespace uikit::qt {

// The answer (kIdOk, kIdYes, …); Esc or the close box give the box's dismiss answer, and a
// quit request (the program is ending) closes the box with it too.
int ShowMessageBox(loop::MessageLoop& loop, QWidget* owner, const MessageBoxSpec& spec);

}  // namespace uikit::qt

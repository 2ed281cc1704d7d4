#pragma once
// What the toolkit needs of a window system: its message loop, native windows, the work
// area of the screen, message boxes and a tray. The headless backend implements it for tests
// and command-line runs; the Qt backend for the product.

#include <memory>

#include "uikit/message_box.h"
#include "loop/message_loop.h"
#include "uikit/native_window.h"
#include "uikit/tray_icon.h"

namespace uikit {

class WindowImplBase;

class Backend {
 public:
  virtual ~Backend() = default;

  virtual loop::MessageLoop& loop() = 0;
  // Null when the window system refuses.
  virtual std::unique_ptr<NativeWindow> CreateNativeWindow(const NativeWindowSpec& spec, NativeWindowDelegate& delegate) = 0;
  // The usable part of the screen, without panels and task bars.
  virtual Rect WorkArea() const = 0;
  // Shows the box over `owner` (may be null) until the user answers, and returns the answer.
  virtual int ShowMessageBox(NativeWindow* owner, const MessageBoxSpec& spec) = 0;
  // Null when the desktop has no notification area; the client then runs without an icon.
  virtual std::unique_ptr<TrayIcon> AddTrayIcon(const TrayIconSpec& spec) = 0;
  // A window is about to run its modal loop.
  virtual void OnModalLoop(WindowImplBase& /*window*/) {}
};

}  // namespace uikit

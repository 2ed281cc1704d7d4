#pragma once
// Pictures of the program's windows as a user sees them, as PNG bytes: for a screenshot
// recorder that shows what the client went through where nobody watches its screen.

#include <optional>
#include <string>

#include "uikit/window_impl_base.h"

namespace uikit::qt {

// The window as drawn now, hidden or minimised alike; empty when it has no Qt window.
std::optional<std::string> GrabWindowPng(const WindowImplBase& window);

struct GrabbedDialog {
  std::string name;  // the dialog's title made safe for a file name; "messagebox" for a message box
  std::string png;
};

// The dialog or message box in front of all others (the one no other open dialog stands
// on); empty when none is open.
std::optional<GrabbedDialog> GrabFrontDialog();

}  // namespace uikit::qt

#pragma once
// An edit on the screen is a real line edit over its control, so typing, selection, copy and
// paste and input methods work as everywhere else on the desktop. What the user types reaches
// the control as its own typing (cut to its length, refused when it is read-only or disabled,
// notified as "textchanged"); text the program sets shows without a notification. The line
// edit is transparent: the control's ground and border are painted beneath it. Enter, Esc and
// Alt with a key go on to the window's own key handling.

#include <memory>

#include "uikit/qt/control_overlay.h"

namespace uikit::qt {

// Null for a control that is not an edit.
std::unique_ptr<ControlOverlay> MakeEditOverlay(Control& control, const OverlayContext& context);

}  // namespace uikit::qt

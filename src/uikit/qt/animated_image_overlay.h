#pragma once
// An animated image on the screen: its background GIF played into the control's rectangle
// over the window's painting, while the control plays and the image is on the screen (paused
// when stopped, hidden or minimised, so an idle window uses no CPU). Clicks pass through.

#include <memory>

#include "uikit/qt/control_overlay.h"

namespace uikit::qt {

// Null for a control that is not an animated image.
std::unique_ptr<ControlOverlay> MakeAnimatedImageOverlay(Control& control, const OverlayContext& context);

}  // namespace uikit::qt

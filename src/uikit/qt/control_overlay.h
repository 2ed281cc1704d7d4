#pragma once
// Some controls need a real Qt widget where painting is not enough: an edit takes typing,
// selection and input methods, a web view shows pages, an animated image plays its frames. A
// window keeps one overlay widget over each such control, placed on the control's rectangle
// and shown while the control is; the overlay keeps the widget and the control in step.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "loop/message_loop.h"
#include "uikit/control.h"
#include "uikit/layout_builder.h"

class QWidget;

namespace uikit::qt {

class ControlOverlay {
 public:
  virtual ~ControlOverlay() = default;
  // Owned by its parent, the window's widget; the overlay deletes it when it goes.
  virtual QWidget* widget() const = 0;
  // The control may have changed (text, state, look): bring the widget in line. Placing and
  // showing the widget is the window's work.
  virtual void Sync(Control& control) = 0;
};

// What an overlay may need of its window: the widget it sits in, the window's loop address
// (posts from the widget's callbacks), its skin and its font table (lives as long as the window).
struct OverlayContext {
  QWidget* parent = nullptr;
  loop::WindowHandle window;
  std::function<std::optional<std::string>(std::string_view path)> read_skin;
  const std::vector<FontSpec>* fonts = nullptr;
};

// Overlay makers by control kind ("Edit", "WebBrowser", …).
using OverlayFactory = std::function<std::unique_ptr<ControlOverlay>(Control& control, const OverlayContext& context)>;
using OverlayFactories = std::map<std::string, OverlayFactory, std::less<>>;

}  // namespace uikit::qt

#pragma once
// A toolkit window on the screen: one frameless Qt widget that paints the window's control
// tree and turns the pointer and keys into the toolkit's clicks and key events. The skin draws
// its own title bar; pressing its caption area where no control takes the click drags the
// window. A window with an owner stays above it without being owned by it in Qt's sense, so
// each window's life is its toolkit window's alone. Controls of the kinds `overlays` names get
// a widget of their own over their rectangle (edits, web views, animated images). Links of its
// texts go to the desktop's browser through `open_url`; where none takes them, a tip at the
// pointer says so and shows the address.

#include <memory>

#include "uikit/native_window.h"
#include "uikit/qt/control_overlay.h"
#include "uikit/qt/desktop_browser.h"

class QPixmap;
class QWidget;

namespace uikit::qt {

class QtWindow : public NativeWindow {
 public:
  QtWindow(const NativeWindowSpec& spec, NativeWindowDelegate& delegate, const OverlayFactories& overlays = {},
           UrlOpener open_url = OpenWithDesktop);
  ~QtWindow() override;

  QWidget* widget() const;

  void Show(ShowCommand command) override;
  bool visible() const override;
  bool active() const override;
  WindowState state() const override;
  void Enable(bool enabled) override;
  bool enabled() const override;
  Rect rect() const override;
  void Move(const Rect& rect) override;
  std::string PicturePng(const Rect& area) const override;
  void Invalidate() override;

 private:
  class Surface;
  std::unique_ptr<Surface> surface_;
};

// The picture as PNG bytes; empty for a null picture.
std::string PixmapPng(const QPixmap& picture);

}  // namespace uikit::qt

/*
 * Puts the toolkit on Qt. The constructor installs the translator and registers the overlay
 * factories for edits, animated images and web browsers. Skin bytes read through the given reader
 * are decoded into the pixmaps of window and tray icons. Message boxes and tray icons run on the
 * message loop given at construction, and the work area is the primary screen's available
 * geometry.
 */
#include "uikit/qt/qt_backend.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include "uikit/qt/animated_image_overlay.h"
#include "uikit/qt/edit_overlay.h"
#include "uikit/qt/qt_message_box.h"
#include "uikit/qt/qt_tray_icon.h"
#include "uikit/qt/qt_window.h"
#include "uikit/qt/qt_words.h"
#include "util/simple_log.h"

namespace uikit::qt {

namespace {

// QPixmap guesses the format from the bytes; no bytes, or bytes it cannot decode, leave a null
// pixmap, which callers test with isNull.
QPixmap Picture(const std::optional<std::string>& bytes) {
  QPixmap picture;
  if (bytes) picture.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<uint>(bytes->size()));
  return picture;
}

}  // namespace

QtBackend::QtBackend(loop::MessageLoop& loop, SkinReader read_skin)
    : loop_(loop), read_skin_(std::move(read_skin)), words_(std::make_unique<QtWords>()) {
  QCoreApplication::installTranslator(words_.get());
  SetOverlay("Edit", MakeEditOverlay);
  SetOverlay("AnimatedImage", MakeAnimatedImageOverlay);
  // The lambda reads page_fetcher_ and open_url_ through this only when an overlay is made, so
  // setters called after construction reach web views made later.
  SetOverlay("WebBrowser", [this](Control& control, const OverlayContext& context) {
    return MakeWebView(control, context, page_fetcher_, open_url_);
  });
}

QtBackend::~QtBackend() = default;  // the words leave the application with their translator

void QtBackend::SetWindowIcon(const std::vector<std::string>& pictures) {
  QIcon icon;
  for (const std::string& path : pictures) {
    // A picture that is missing or fails to decode is skipped, so the icon holds only the sizes
    // that decode and is null when none do.
    if (QPixmap picture = Picture(read_skin_(path)); !picture.isNull()) icon.addPixmap(picture);
  }
  if (icon.isNull()) {
    LOG_W("the windows have no icon: the skin has none of its pictures");
    return;
  }
  QGuiApplication::setWindowIcon(icon);
}

std::unique_ptr<NativeWindow> QtBackend::CreateNativeWindow(const NativeWindowSpec& spec, NativeWindowDelegate& delegate) {
  return std::make_unique<QtWindow>(spec, delegate, overlays_, open_url_);
}

Rect QtBackend::WorkArea() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the work area is a fixed 1920 by 1040 rectangle at the origin.
  if (screen == nullptr) return Rect{0, 0, 1920, 1040};
  const QRect area = screen->availableGeometry();
  // Converts width and height to right and bottom edges: available geometry at left 0, top 24,
  // 1920 wide and 1056 high gives Rect{0, 24, 1920, 1080}.
  return Rect{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

int QtBackend::ShowMessageBox(NativeWindow* owner, const MessageBoxSpec& spec) {
  // A null owner, or one that is not a QtWindow, shows the box with no parent widget.
  auto* window = dynamic_cast<QtWindow*>(owner);
  return qt::ShowMessageBox(loop_, window != nullptr ? window->widget() : nullptr, spec);
}

std::unique_ptr<TrayIcon> QtBackend::AddTrayIcon(const TrayIconSpec& spec) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    LOG_W("no system tray on this desktop: the window's close button minimises it instead");
    return nullptr;
  }
  QIcon icon;
  icon.addPixmap(Picture(read_skin_(spec.icon)));
  std::string larger = spec.icon;
  if (auto dot = larger.find_last_of('.'); dot != std::string::npos) larger.insert(dot, "@2x");
  if (QPixmap picture = Picture(read_skin_(larger)); !picture.isNull()) icon.addPixmap(picture);
  return std::make_unique<QtTrayIcon>(loop_, spec, icon);
}

}  // namespace uikit::qt

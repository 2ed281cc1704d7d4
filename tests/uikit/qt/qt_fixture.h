#pragma once
// What the Qt backend's tests share: skin pictures made on the spot, pixel counts of a grabbed
// window, and showing a window until its first paint has reached it.

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "loop/message_loop.h"

#include "uikit/geometry.h"
#include "uikit/qt/qt_window.h"
#include "uikit/window_impl_base.h"

namespace uikit::qt::testing {

// A flat picture of one colour, as a skin PNG.
inline std::string Png(QColor color, int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Pixels of the rectangle within `tolerance` of `color` (text is antialiased).
inline int PixelsNear(const QImage& image, const Rect& rect, QColor color, int tolerance = 32) {
  int count = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      count += std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                   std::abs(pixel.blue() - color.blue()) < tolerance;
    }
  }
  return count;
}

// Runs the loop (Qt's events and the loop's posts) until `done` holds; false when it does not
// within `limit_ms`, which is only a safety net.
inline bool RunUntil(loop::MessageLoop& loop, const std::function<bool()>& done, int limit_ms = 20000) {
  bool expired = false;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [&] { expired = true; });
  limit.start(limit_ms);
  loop.RunNested([&] { return expired || done(); });
  return done();
}

inline QWidget* SurfaceOf(const WindowImplBase& window) { return static_cast<QtWindow*>(window.native())->widget(); }

// Creates and shows a test window, then runs the loop until its first paint has reached it
// and its overlays have their widgets. False when the window could not be created.
template <class TestWindow>
bool ShowAndSettle(loop::MessageLoop& loop, TestWindow& window, std::string_view title, std::uint32_t style) {
  if (!window.Create(nullptr, title, style)) return false;
  bool init = false;
  window.on_window_init = [&] { init = true; };
  window.ShowWindow();
  loop.RunNested([&] { return init; });
  window.on_window_init = nullptr;
  QCoreApplication::processEvents();  // the overlays' widgets are placed right after
  return true;
}

}  // namespace uikit::qt::testing

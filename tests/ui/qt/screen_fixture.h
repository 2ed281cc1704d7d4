#pragma once
// The main window's skin on a real (offscreen) Qt screen, and grabs of it to build/screenshots.
#include <QImage>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "../../uikit/qt/qt_fixture.h"
#include "uikit/embedded_skin.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"
#include "uikit/toolkit.h"

namespace ui::testing {

struct Screen {
  Screen() {
    toolkit.AddZipResource(102, *uikit::SkinArchive::Open(uikit::EmbeddedSkinZip()));
    skin = toolkit.ZipResource(102);
  }
  const uikit::SkinArchive* skin = nullptr;
  uikit::qt::QtLoop loop;
  uikit::qt::QtBackend backend{loop, [this](std::string_view path) { return skin->Read("skin/" + std::string(path)); }};
  uikit::Toolkit toolkit{backend};
};

// Runs the loop until `done`, or gives up after `limit` of real time.
inline bool RunUntil(uikit::qt::QtLoop& loop, const std::function<bool()>& done, int limit_ms = 30000) {
  bool expired = false;
  QTimer::singleShot(limit_ms, [&] { expired = true; });
  loop.RunNested([&] { return expired || done(); });
  return done();
}

inline QImage Grab(uikit::WindowImplBase& window, const std::string& name) {
  window.LaidOutRoot();
  QImage shot = uikit::qt::testing::SurfaceOf(window)->grab().toImage();
  std::filesystem::create_directories(ZEL_SCREENSHOTS);
  shot.save(QString::fromStdString(std::string(ZEL_SCREENSHOTS) + "/" + name + ".png"));
  return shot;
}

}  // namespace ui::testing

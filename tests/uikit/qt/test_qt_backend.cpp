#include "uikit/qt/qt_backend.h"

#include <gtest/gtest.h>

#include <QSystemTrayIcon>

#include "support/own_log.h"
#include "support/recording_window.h"
#include "uikit/qt/qt_loop.h"

namespace uikit::qt {
namespace {

// Qt's offscreen platform is a desktop without a tray host: the client goes on without an
// icon, and says so once in its log.
TEST(QtBackend, WithoutASystemTrayAddTrayIconGivesNothingAndWarnsOnce) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  testing_support::OwnLog log;
  QtLoop loop;
  int pictures_read = 0;
  QtBackend backend(loop, [&](std::string_view) -> std::optional<std::string> {
    ++pictures_read;
    return std::nullopt;
  });
  testing_support::RecordingWindow owner(loop);
  std::unique_ptr<TrayIcon> icon = backend.AddTrayIcon({owner.handle(), 1024 + 7, 3, "img\\app_24.png", "星岚感知"});
  EXPECT_EQ(icon, nullptr);
  EXPECT_EQ(pictures_read, 0);
  const std::string text = log.Text();
  EXPECT_EQ(log.Count("\n"), 1u) << text;
  EXPECT_TRUE(text.starts_with("[W]")) << text;
  EXPECT_EQ(log.Count("no system tray"), 1u) << text;
}

}  // namespace
}  // namespace uikit::qt

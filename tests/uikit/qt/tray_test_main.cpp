// The tray tests' main: their own desktop (Xvfb with trayer as tray host) comes up before the
// QApplication, which then runs on it through Qt's xcb platform, and goes down after it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>

#include "tray_desktop.h"

namespace uikit::qt::testing {
namespace {
std::string missing;
}  // namespace

const std::string& TrayDesktopMissing() { return missing; }

}  // namespace uikit::qt::testing

int main(int argc, char** argv) {
  using uikit::qt::testing::TrayDesktop;
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as the build does) needs no desktop.
  std::unique_ptr<TrayDesktop> desktop;
  if (!::testing::GTEST_FLAG(list_tests)) desktop = TrayDesktop::Start(uikit::qt::testing::missing);
  if (desktop) {
    qputenv("DISPLAY", desktop->display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The icon must be the X11 one docked in trayer, never one handed to a session bus (and
    // with no address at all the bus library would try to start a bus on this display).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zel-tray-test-bus");
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  int result = 0;
  {
    QApplication app(argc, argv);
    // The tests click the same spot of the icon in quicker succession than a user would; Qt
    // would take a second press for a double click and tell the icon nothing of it.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
    // trayer takes the tray selection some time after the server is up; Qt sees it by asking.
    // Should it never come, the tests say so.
    if (desktop) (void)QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30000);
    result = RUN_ALL_TESTS();
  }
  return result;
}

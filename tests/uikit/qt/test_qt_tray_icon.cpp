// The tray icon on a real X desktop with a real tray host (Xvfb and trayer, started by this
// program's main); mouse clicks come from xdotool through the X server, as a user's would.
#include "uikit/qt/qt_tray_icon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <filesystem>
#include <map>
#include <thread>

#include "support/recording_window.h"
#include "qt_fixture.h"
#include "tray_desktop.h"
#include "uikit/embedded_skin.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"
#include "uikit/skin_archive.h"
#include "uikit/window_messages.h"

namespace uikit::qt {
namespace {

using ::testing::ElementsAre;
using testing_support::RecordingWindow;

constexpr std::uint32_t kTrayMessage = 1024 + 7;  // the owner's callback message
constexpr std::uint32_t kIconId = 3;
constexpr std::uint32_t kPing = 1024 + 8;
constexpr const char* kPicture = "img\\app_24.png";
constexpr int kSafetyLimitMs = 30000;

struct OnDesktop {
  OnDesktop() : skin(*SkinArchive::Open(EmbeddedSkinZip())) {}

  std::optional<std::string> ReadSkin(std::string_view path) {
    asked.emplace_back(path);
    return skin.Read("skin\\" + std::string(path));
  }
  std::unique_ptr<TrayIcon> AddIcon() {
    return backend.AddTrayIcon({owner.handle(), kTrayMessage, kIconId, kPicture, "星岚感知"});
  }

  SkinArchive skin;
  std::vector<std::string> asked;
  QtLoop loop;
  QtBackend backend{loop, [this](std::string_view path) { return ReadSkin(path); }};
  RecordingWindow owner{loop};
};

// Real input through the X server, as a user's mouse and keyboard would give it.
void Xdotool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command << " (package xdotool)";
}
void ClickAt(QPoint at, int button) {
  Xdotool("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click " + std::to_string(button));
}

// The icon once trayer has docked it: a place of its own on the screen.
QRect DockedGeometry(TrayIcon& icon) {
  QSystemTrayIcon& tray = static_cast<QtTrayIcon&>(icon).icon();
  (void)QTest::qWaitFor([&] { return tray.geometry().isValid() && tray.geometry().bottom() >= 768 - 32; }, kSafetyLimitMs);
  return tray.geometry();
}

// Scaled into the tray's slot, a picture keeps its hues, not its exact pixels: the hue
// (in 10-degree steps) that most of its strongly coloured opaque pixels have, -1 for none.
constexpr int kSaturated = 80;
int MainHue(const QImage& picture) {
  std::map<int, int> counts;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      if (pixel.alpha() == 255 && pixel.hsvSaturation() > kSaturated) ++counts[pixel.hsvHue() / 10 * 10 + 5];
    }
  }
  auto most = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
  return most == counts.end() ? -1 : most->first;
}

int PixelsOfHue(const QImage& image, int hue) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      const int apart = std::abs(pixel.hsvHue() - hue);
      count += pixel.hsvSaturation() > kSaturated && std::min(apart, 360 - apart) <= 20;
    }
  }
  return count;
}

void SaveShot(const QImage& shot, const std::string& name) {
  std::filesystem::create_directories(ZEL_SCREENSHOTS);
  shot.save(QString::fromStdString(std::string(ZEL_SCREENSHOTS) + "/" + name + ".png"));
}

class QtTrayIconOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::TrayDesktopMissing().empty()) GTEST_SKIP() << testing::TrayDesktopMissing();
  }
};

TEST_F(QtTrayIconOnDesktop, TheIconSitsInTheTrayWithTheSkinsPictureAndTip) {
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
  OnDesktop desktop;
  std::unique_ptr<TrayIcon> icon = desktop.AddIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_THAT(desktop.asked, ElementsAre("img\\app_24.png", "img\\app_24@2x.png"));
  QSystemTrayIcon& tray = static_cast<QtTrayIcon&>(*icon).icon();
  EXPECT_TRUE(tray.isVisible());
  const QRect place = DockedGeometry(*icon);
  ASSERT_TRUE(place.isValid()) << "trayer never docked the icon";

  // What the screen shows there is the skin's picture, not an empty slot of the tray.
  const int hue = MainHue(QImage::fromData(QByteArray::fromStdString(*desktop.skin.Read("skin/img/app_24.png"))));
  ASSERT_GE(hue, 0);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QImage shot = screen->grabWindow(0, place.x(), place.y(), place.width(), place.height()).toImage();
  SaveShot(screen->grabWindow(0, place.x() - 40, place.y() - 8, place.width() + 48, place.height() + 16).toImage(), "tray_icon");
  EXPECT_GT(PixelsOfHue(shot, hue), place.width() * place.height() / 4) << place.width() << "x" << place.height();

  // The widget docked at that spot is the one whose tip a resting pointer shows. (Whether Qt
  // shows it depends on hover state that earlier tests of this process leave behind.)
  QWidget* docked = QApplication::widgetAt(place.center());
  ASSERT_NE(docked, nullptr);
  EXPECT_EQ(docked->toolTip().toStdString(), "星岚感知");

  // Removing the icon takes it out of the tray.
  icon.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const QImage after = screen->grabWindow(0, place.x(), place.y(), place.width(), place.height()).toImage();
    return PixelsOfHue(after, hue) == 0;
  }, kSafetyLimitMs));
}

// The sizes of the icon pictures that X window `id` holds in _NET_WM_ICON, which taskbars
// read, as xprop (package x11-utils) lists them: "16x16", ...
std::vector<std::string> IconSizesOf(WId id) {
  const std::string command = "xprop -id " + std::to_string(id) + " _NET_WM_ICON";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command << " (package x11-utils)";
  }
  std::vector<std::string> sizes;
  const std::regex icon(R"(Icon \((\d+) x (\d+)\))");
  for (std::sregex_iterator it(output.begin(), output.end(), icon), end; it != end; ++it) {
    sizes.push_back((*it)[1].str() + "x" + (*it)[2].str());
  }
  return sizes;
}

TEST_F(QtTrayIconOnDesktop, AWindowHandsTheSkinsIconToTheWindowManager) {
  OnDesktop desktop;
  QWidget window;
  window.resize(200, 100);
  window.winId();
  EXPECT_THAT(IconSizesOf(window.winId()), ::testing::IsEmpty()) << "no icon before the program gives one";
  desktop.backend.SetWindowIcon({"img\\app_16.png", "img\\app_32.png"});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kSafetyLimitMs));
  EXPECT_THAT(IconSizesOf(window.winId()), ::testing::UnorderedElementsAre("16x16", "32x32"));
  QGuiApplication::setWindowIcon(QIcon());
}

TEST_F(QtTrayIconOnDesktop, ClicksOnTheIconReachTheOwnerAsItsCallbackMessage) {
  OnDesktop desktop;
  std::unique_ptr<TrayIcon> icon = desktop.AddIcon();
  ASSERT_NE(icon, nullptr);
  const QRect place = DockedGeometry(*icon);
  ASSERT_TRUE(place.isValid());
  for (const auto& [button, event] : {std::pair{1, kTrayLeftButtonUp}, std::pair{3, kTrayRightButtonUp}}) {
    desktop.owner.messages.clear();
    ClickAt(place.center(), button);
    ASSERT_TRUE(testing::RunUntil(desktop.loop, [&] { return desktop.owner.CountOf(kTrayMessage) > 0; }, kSafetyLimitMs)) << "button " << button;
    ASSERT_EQ(desktop.owner.messages.size(), 1u);
    EXPECT_EQ(desktop.owner.messages[0].w, kIconId);
    EXPECT_EQ(desktop.owner.messages[0].l, event) << "button " << button;
  }
}

// What the open menu offered, as (text, command) with "-" for a separator.
std::vector<std::pair<std::string, unsigned>> Offered(const QMenu& menu) {
  std::vector<std::pair<std::string, unsigned>> items;
  for (QAction* action : menu.actions()) {
    items.emplace_back(action->isSeparator() ? "-" : action->text().toStdString(), action->data().toUInt());
  }
  return items;
}

// Records the menus Qt shows.
struct MenuWatch : QObject {
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* menu = qobject_cast<QMenu*>(object)) {
        shown = menu;
        if (on_show) on_show();
      }
    }
    return false;
  }
  QPointer<QMenu> shown;
  std::function<void()> on_show;
};

TEST_F(QtTrayIconOnDesktop, TheMenuOpensOnARightClickKeepsPostsFlowingAndHandsThePickToTheOwner) {
  const std::vector<MenuItem> items = {{251, "显示"}, {0, "", true}, {250, "退出"}};
  struct Case {
    const char* pick;  // the item clicked, or nullptr: Esc
    std::uint32_t command;
  };
  for (const Case& c : {Case{"退出", 250}, Case{"显示", 251}, Case{nullptr, 0}}) {
    SCOPED_TRACE(c.pick != nullptr ? c.pick : "Esc");
    OnDesktop desktop;
    std::unique_ptr<TrayIcon> icon = desktop.AddIcon();
    ASSERT_NE(icon, nullptr);
    const QRect place = DockedGeometry(*icon);
    ASSERT_TRUE(place.isValid());

    MenuWatch watch;
    qApp->installEventFilter(&watch);
    std::thread poster;
    // Once the menu is up, another thread posts; the owner must get it while the menu is open.
    watch.on_show = [&, handle = desktop.owner.handle()] {
      if (!poster.joinable()) poster = std::thread([handle] { handle.Post(kPing); });
      // Should the post never arrive, the menu goes away and the test says why, not hangs.
      QMenu* menu = watch.shown;
      QTimer::singleShot(kSafetyLimitMs, menu, [menu] { menu->hide(); });
    };
    std::vector<std::pair<std::string, unsigned>> offered;
    bool open_at_ping = false;
    std::optional<std::uint32_t> picked;
    desktop.owner.on_message = [&](const loop::Message& message) -> std::intptr_t {
      if (message.id == kTrayMessage && message.l == kTrayRightButtonUp) picked = icon->TrackMenu(items);
      if (message.id == kPing) {
        open_at_ping = watch.shown != nullptr && watch.shown->isVisible();
        if (!open_at_ping) return 0;
        // Input reaches the menu once the X server has mapped it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(watch.shown.data(), kSafetyLimitMs));
        offered = Offered(*watch.shown);
        SaveShot(watch.shown->grab().toImage(), "tray_menu");
        if (c.pick == nullptr) {
          Xdotool("key Escape");
        } else {
          for (QAction* action : watch.shown->actions()) {
            if (action->text().toStdString() == c.pick) {
              ClickAt(watch.shown->mapToGlobal(watch.shown->actionGeometry(action).center()), 1);
            }
          }
        }
      }
      return 0;
    };
    ClickAt(place.center(), 3);
    const bool ended = testing::RunUntil(desktop.loop, [&] { return picked.has_value(); }, kSafetyLimitMs);
    qApp->removeEventFilter(&watch);
    if (poster.joinable()) poster.join();
    ASSERT_TRUE(ended) << "the menu never closed";
    EXPECT_TRUE(open_at_ping) << "the post from another thread waited for the menu to close";
    EXPECT_THAT(offered, ElementsAre(std::pair<std::string, unsigned>{"显示", 251}, std::pair<std::string, unsigned>{"-", 0},
                                     std::pair<std::string, unsigned>{"退出", 250}));
    EXPECT_EQ(*picked, c.command);
    EXPECT_EQ(desktop.owner.CountOf(kMsgCommand), c.command != 0 ? 1u : 0u);
    for (const loop::Message& message : desktop.owner.messages) {
      if (message.id == kMsgCommand) {
        EXPECT_EQ(message.w, c.command);
      }
    }
    EXPECT_TRUE(watch.shown.isNull()) << "the menu outlived TrackMenu";
  }
}

}  // namespace
}  // namespace uikit::qt

// Pictures of toolkit windows for the screenshot recorder, on Qt's offscreen platform: the
// picture is the window as drawn, the same bytes while nothing changes, and the dialog in front
// is the one no other open dialog stands on.
#include "uikit/qt/window_grab.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include "../headless_fixture.h"
#include "../zip_fixture.h"
#include "qt_fixture.h"
#include "uikit/message_box.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"

namespace uikit::qt {
namespace {

using testing::PixelsNear;
using uikit::testing::TestWindow;

constexpr int kSkin = 300;
constexpr std::uint32_t kMainStyle = 0x10CE0000;
constexpr std::uint32_t kDialogStyle = 0x96CC0000;

// A 30 high blue title fully painted, and a figure whose text the test later changes.
constexpr const char* kMain = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="320,200">
  <Font id="0" name="Noto Sans CJK SC" size="14" default="true"/>
  <VerticalLayout bkcolor="FFF4F7FB">
    <Label name="title" height="30" bkcolor="FF2D6DB5"/>
    <Label name="figure" height="60" text="12" textcolor="FF0099A8" align="center"/>
  </VerticalLayout>
</Window>)";

// A 180×90 dialog that is red all over, so its whole picture is one colour.
constexpr const char* kDialog = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="180,90">
  <VerticalLayout bkcolor="FFD63B3B"/>
</Window>)";

// loop, backend and toolkit are built in this order because each uses the one before.
struct OnScreen {
  OnScreen() {
    toolkit.AddZipResource(kSkin, *SkinArchive::Open(uikit::testing::MakeZip({{"skin/main.xml", kMain},
                                                                              {"skin/dialog.xml", kDialog}})));
  }
  QtLoop loop;
  QtBackend backend{loop, [](std::string_view) { return std::nullopt; }};
  Toolkit toolkit{backend};
};

// QImage::loadFromData leaves the image null when the bytes are no PNG.
QImage Decoded(const std::string& png) {
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
  return image;
}

TEST(GrabWindowPng, IsTheWindowAsDrawnTheSameBytesUntilItChangesAndWhileMinimised) {
  OnScreen screen;
  TestWindow window(screen.toolkit, "main.xml", kSkin);
  ASSERT_TRUE(testing::ShowAndSettle(screen.loop, window, "main", kMainStyle));

  const std::optional<std::string> first = GrabWindowPng(window);
  ASSERT_TRUE(first);
  const QImage image = Decoded(*first);
  ASSERT_EQ(image.size(), QSize(320, 200));
  const Rect title = window.FindControl("title")->rect();
  EXPECT_EQ(PixelsNear(image, title, QColor(0x2D, 0x6D, 0xB5)), title.width() * title.height());
  // Comparing the optionals compares the PNG bytes themselves.
  EXPECT_EQ(GrabWindowPng(window), first) << "an unchanged window gives the same bytes";

  window.FindControl("figure")->SetText("99");
  // Grabbed right after SetText, with no event processing between, and the bytes already differ.
  const std::optional<std::string> changed = GrabWindowPng(window);
  ASSERT_TRUE(changed);
  EXPECT_NE(changed, first);

  window.Minimize();
  QCoreApplication::processEvents();
  // The minimised window gives the same bytes as before it was minimised.
  EXPECT_EQ(GrabWindowPng(window), changed) << "a minimised window is still pictured as it is drawn";
}

TEST(GrabWindowPng, AWindowThatIsNotOnQtHasNoPicture) {
  // A window on the headless toolkit has no Qt surface, so there is nothing to grab.
  uikit::testing::Headless headless;
  TestWindow window(headless.toolkit);
  ASSERT_TRUE(window.Create(nullptr, "test", kMainStyle));
  EXPECT_EQ(GrabWindowPng(window), std::nullopt);
}

TEST(GrabFrontDialog, IsTheDialogNoOtherStandsOnAndAMessageBoxAboveAll) {
  OnScreen screen;
  TestWindow main(screen.toolkit, "main.xml", kSkin);
  ASSERT_TRUE(testing::ShowAndSettle(screen.loop, main, "main", kMainStyle));
  // Only the main window is open, and it does not count as a dialog.
  EXPECT_EQ(GrabFrontDialog(), std::nullopt) << "the main window is no dialog";

  TestWindow registration(screen.toolkit, "dialog.xml", kSkin);
  ASSERT_TRUE(registration.Create(&main, "RegInit", kDialogStyle, WindowStyle::kExToolWindow));
  std::optional<GrabbedDialog> front = GrabFrontDialog();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->name, "RegInit");
  const QImage image = Decoded(front->png);
  ASSERT_EQ(image.size(), QSize(180, 90));
  EXPECT_EQ(PixelsNear(image, Rect{0, 0, 180, 90}, QColor(0xD6, 0x3B, 0x3B)), 180 * 90);

  TestWindow question(screen.toolkit, "dialog.xml", kSkin);
  // question is owned by registration, so it is the one no other dialog stands on.
  ASSERT_TRUE(question.Create(&registration, "Question", kDialogStyle, WindowStyle::kExToolWindow));
  QCoreApplication::processEvents();
  front = GrabFrontDialog();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->name, "Question") << "it stands on the registration dialog";

  std::optional<GrabbedDialog> during_box;
  // MessageBox does not return until the box is closed. A 1 ms timer finds the visible box among
  // the top-level widgets, grabs the front dialog while the box is up, then clicks Ok to end it.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      during_box = GrabFrontDialog();
      box->button(QMessageBox::Ok)->click();
    }
  });
  poll.start(1);
  MessageBox(question, "网络未连接", "提示", kMbOk);
  poll.stop();
  ASSERT_TRUE(during_box);
  EXPECT_EQ(during_box->name, "messagebox");
  EXPECT_FALSE(Decoded(during_box->png).isNull());

  // Once question is hidden, registration is in front again.
  question.ShowWindow(false);
  QCoreApplication::processEvents();
  front = GrabFrontDialog();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->name, "RegInit") << "a hidden dialog is not in front";
}

TEST(GrabFrontDialog, ATitleIsCutToWhatAFileNameMayHold) {
  struct Case {
    const char* title;
    const char* name;
  };
  // An ASCII name is kept. The spaced, slashed title keeps only "x-1_b" after its slash. An
  // all-Chinese title and an empty one both fall back to "dialog". Each case uses a fresh screen
  // and main window.
  const Case cases[] = {{"UserEdu", "UserEdu"}, {"帐户 设置/x-1_b", "x-1_b"}, {"帐户设置", "dialog"}, {"", "dialog"}};
  for (const Case& c : cases) {
    OnScreen screen;
    TestWindow main(screen.toolkit, "main.xml", kSkin);
    ASSERT_TRUE(testing::ShowAndSettle(screen.loop, main, "main", kMainStyle));
    TestWindow dialog(screen.toolkit, "dialog.xml", kSkin);
    ASSERT_TRUE(dialog.Create(&main, c.title, kDialogStyle, WindowStyle::kExToolWindow));
    const std::optional<GrabbedDialog> front = GrabFrontDialog();
    ASSERT_TRUE(front) << c.title;
    EXPECT_EQ(front->name, c.name) << c.title;
  }
}

}  // namespace
}  // namespace uikit::qt

/*
 * Tests the QLineEdit laid over each Edit control. Keystrokes and input-method commits flow from
 * the line edit into the control, which notifies the window once per change, and text set by the
 * program flows back without a notification. EditWindow records each textchanged notification as
 * name=text. EditScreen builds a skin with four edits that differ in length limit, read-only,
 * password and enabled state, shows it until the overlays exist, and finds each control's line
 * edit by geometry. Other tests cover focus, keys handed to the window's filter during a modal
 * run, and screenshots of the painted ground and text.
 */
#include "uikit/qt/edit_overlay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <filesystem>

#include "../headless_fixture.h"
#include "../zip_fixture.h"
#include "uikit/edit.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"
#include "qt_fixture.h"
#include "uikit/qt/qt_window.h"

namespace uikit::qt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Resource id shared by the zip and the window's skin lookup.
constexpr int kSkin = 301;
constexpr std::uint32_t kDialogStyle = 0x96CC0000;

// entry allows five characters and has its own ground and text colours, which the pixel test
// searches for; locked, secret and off each test one state.
constexpr const char* kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,160">
  <Font id="0" name="Noto Sans CJK SC" size="14" default="true"/>
  <VerticalLayout name="root" bkcolor="FFF4F7FB">
    <Edit name="entry" height="40" maxchar="5" bkcolor="FFFFE6B3" textcolor="FF16548D" textpadding="6,0,6,0"/>
    <Edit name="locked" height="30" readonly="true" text="固定"/>
    <Edit name="secret" height="30" password="true"/>
    <Edit name="off" height="30" enabled="false" text="关"/>
  </VerticalLayout>
</Window>)";

// A window that records every "textchanged" as "name=text".
class EditWindow : public uikit::testing::TestWindow {
 public:
  using TestWindow::TestWindow;
  // Records before passing the notification on, so the base class still handles every
  // notification.
  void Notify(const Notification& notification) override {
    if (notification.type == "textchanged") changes.push_back(notification.sender->name() + "=" + notification.sender->text());
    TestWindow::Notify(notification);
  }
  std::vector<std::string> changes;
};

struct EditScreen {
  EditScreen() {
    toolkit.AddZipResource(kSkin, *SkinArchive::Open(uikit::testing::MakeZip({{"skin/edit.xml", kLayout}})));
  }

  // Shows the window and runs the loop until it has painted and its edits have their widgets.
  void Show(std::uint32_t style = kDialogStyle) { ASSERT_TRUE(testing::ShowAndSettle(loop, window, "编辑", style)); }

  QWidget* surface() const { return testing::SurfaceOf(window); }

  // The line edit over the control of that name.
  QLineEdit* Line(std::string_view name) {
    // Lays out first so rect() is current before it is matched against a line edit's geometry.
    window.LaidOutRoot();
    const Rect r = window.FindControl(name)->rect();
    for (QLineEdit* line : surface()->findChildren<QLineEdit*>()) {
      // The match is on exact geometry; a line edit placed anywhere else is not found, and the
      // result is null.
      if (line->geometry() == QRect(r.left, r.top, r.width(), r.height())) return line;
    }
    return nullptr;
  }

  Edit& Control(std::string_view name) { return *window.FindControl<Edit>(name); }

  QtLoop loop;
  QtBackend backend{loop, [](std::string_view) { return std::nullopt; }};
  Toolkit toolkit{backend};
  EditWindow window{toolkit, "edit.xml", kSkin};
};

// What a Chinese input method does when the user picks a word.
void Commit(QWidget* widget, const QString& text) {
  // A commit string with no preedit; sendEvent delivers it before returning.
  QInputMethodEvent event;
  event.setCommitString(text);
  QCoreApplication::sendEvent(widget, &event);
}

TEST(EditOverlay, TypingAndInputMethodsReachTheControlOnceForEachChange) {
  EditScreen screen;
  screen.Show();
  QLineEdit* line = screen.Line("entry");
  ASSERT_NE(line, nullptr);
  // keyClicks sends one key per character and each is a change, "a" then "ab"; the commit then
  // adds both characters as a single change.
  QTest::keyClicks(line, "ab");
  Commit(line, "星岚");
  EXPECT_EQ(screen.Control("entry").text(), "ab星岚");
  EXPECT_THAT(screen.window.changes, ElementsAre("entry=a", "entry=ab", "entry=ab星岚"));
  QTest::keyClick(line, Qt::Key_Backspace);
  EXPECT_EQ(screen.Control("entry").text(), "ab星");
  // Backspace removes the last character, and that is the fourth change.
  EXPECT_EQ(screen.window.changes.size(), 4u);
  EXPECT_TRUE(screen.Control("entry").focused());
}

TEST(EditOverlay, TypingStopsAtTheControlsLengthWithoutExtraNotifications) {
  EditScreen screen;
  screen.Show();
  QLineEdit* line = screen.Line("entry");
  ASSERT_NE(line, nullptr);
  // Of seven keys only five are taken; the widget refuses f and g, so there are five changes, not
  // seven.
  QTest::keyClicks(line, "abcdefg");
  EXPECT_EQ(screen.Control("entry").text(), "abcde");
  EXPECT_EQ(line->text(), "abcde");
  EXPECT_EQ(screen.window.changes.size(), 5u) << "typing refused past the length is no change";
  // A commit at the limit is refused too, and sends nothing.
  Commit(line, "网");
  EXPECT_EQ(screen.Control("entry").text(), "abcde");
  EXPECT_EQ(screen.window.changes.size(), 5u);
}

TEST(EditOverlay, ReadOnlyAndDisabledEditsRefuseTypingUntilTheProgramAllowsIt) {
  EditScreen screen;
  screen.Show();
  QLineEdit* locked = screen.Line("locked");
  QLineEdit* off = screen.Line("off");
  ASSERT_NE(locked, nullptr);
  ASSERT_NE(off, nullptr);
  // Spies on the widget's own signal, which fires on any change to its text, to show that the
  // widget never took the keys.
  QSignalSpy shown_changes(locked, &QLineEdit::textChanged);
  QTest::keyClicks(locked, "xy");
  QTest::keyClicks(off, "xy");
  EXPECT_EQ(shown_changes.count(), 0) << "the widget itself refuses, it does not show and take back";
  EXPECT_EQ(screen.Control("locked").text(), "固定");
  EXPECT_EQ(screen.Control("off").text(), "关");
  EXPECT_THAT(screen.window.changes, IsEmpty());

  screen.Control("locked").SetReadOnly(false);
  // processEvents lets the overlay pick up the changed state before typing.
  QCoreApplication::processEvents();
  QTest::keyClicks(locked, "x");
  screen.Control("off").SetEnabled(true);
  QCoreApplication::processEvents();
  QTest::keyClicks(off, "y");
  // The typed characters follow the program's text.
  EXPECT_THAT(screen.window.changes, ElementsAre("locked=固定x", "off=关y"));
}

TEST(EditOverlay, APasswordEditEchoesDotsAndTheControlKeepsTheText) {
  EditScreen screen;
  screen.Show();
  QLineEdit* secret = screen.Line("secret");
  ASSERT_NE(secret, nullptr);
  QTest::keyClicks(secret, "pw1");
  EXPECT_EQ(screen.Control("secret").text(), "pw1");
  // displayText is what the widget shows: one echo character per typed character, none of them a
  // typed letter.
  const QString shown = secret->displayText();
  EXPECT_EQ(shown.size(), 3);
  EXPECT_FALSE(shown.contains('p') || shown.contains('w') || shown.contains('1')) << shown.toStdString();
  EXPECT_EQ(screen.Line("entry")->displayText(), screen.Line("entry")->text()) << "other edits show their text";
}

TEST(EditOverlay, TextSetByTheProgramShowsWithoutANotification) {
  EditScreen screen;
  screen.Show();
  // The program sets both texts; after processEvents the line edits show them, and no textchanged
  // is raised.
  screen.Control("entry").SetText("程序");
  screen.Control("locked").SetText("另一个");
  QCoreApplication::processEvents();
  EXPECT_EQ(screen.Line("entry")->text(), "程序");
  EXPECT_EQ(screen.Line("locked")->text(), "另一个");
  EXPECT_THAT(screen.window.changes, IsEmpty());
  // End moves the cursor past the program's text so that the typed x follows it.
  QTest::keyClick(screen.Line("entry"), Qt::Key_End);
  QTest::keyClicks(screen.Line("entry"), "x");
  EXPECT_THAT(screen.window.changes, ElementsAre("entry=程序x"));
}

TEST(EditOverlay, AClickFocusesTheEditAndItsControl) {
  EditScreen screen;
  screen.Show();
  QTest::mouseClick(screen.Line("secret"), Qt::LeftButton);
  EXPECT_TRUE(screen.Line("secret")->hasFocus());
  EXPECT_TRUE(screen.Control("secret").focused());
  QTest::mouseClick(screen.Line("entry"), Qt::LeftButton);
  EXPECT_TRUE(screen.Control("entry").focused());
  EXPECT_FALSE(screen.Control("secret").focused());
}

TEST(EditOverlay, EnterAltKeysAndEscInTheEditReachTheWindowsKeyHandling) {
  EditScreen screen;
  // Created without ShowAndSettle because ShowModal shows the window and runs its own loop.
  ASSERT_TRUE(screen.window.Create(nullptr, "编辑", kDialogStyle));
  std::vector<std::string> keys;
  // The filter sees keys typed in the line edit. Returning true takes a key; Escape is let through
  // so the window's handling closes the dialog and ShowModal returns kIdCancel.
  screen.window.InstallKeyFilter([&](const KeyEvent& key) {
    if (key.key == kKeyEscape) return false;  // the window's own handling closes it
    // Return is recorded as a newline; Alt+T is recorded as "alt+T".
    keys.push_back((key.alt ? "alt+" : "") + std::string(1, static_cast<char>(key.key == kKeyReturn ? '\n' : key.key)));
    return true;
  });
  screen.window.on_window_init = [&] {
    // After the edits have their widgets: those were asked for when the window showed.
    QTimer::singleShot(0, [&] {
      QLineEdit* line = screen.Line("entry");
      ASSERT_NE(line, nullptr);
      line->setFocus();
      QTest::keyClick(line, Qt::Key_Return);
      QTest::keyClick(line, Qt::Key_T, Qt::AltModifier);
      QTest::keyClick(line, Qt::Key_Escape);
    });
  };
  EXPECT_EQ(screen.window.ShowModal(), kIdCancel);
  EXPECT_THAT(keys, ElementsAre("\n", "alt+T"));
  // The filter took Alt+T, so nothing was typed into the edit.
  EXPECT_EQ(screen.Control("entry").text(), "") << "Alt+T is the window's, not typing";
}

TEST(EditOverlay, TheSkinShowsThroughAndTheTextIsDrawnOnce) {
  EditScreen screen;
  screen.Show();
  // Five 8s, exactly the maxchar limit.
  QTest::keyClicks(screen.Line("entry"), "88888");
  const Rect entry = screen.window.FindControl("entry")->rect();
  const QImage shot = screen.surface()->grab().toImage();
  std::filesystem::create_directories(ZEL_SCREENSHOTS);
  shot.save(ZEL_SCREENSHOTS "/edit_overlay.png");
  const int area = entry.width() * entry.height();
  // Three quarters of the entry must show the control's ground through the line edit, and the
  // control's text colour must appear.
  EXPECT_GT(testing::PixelsNear(shot, entry, QColor(0xFF, 0xE6, 0xB3)), area * 3 / 4) << "the control's own ground";
  EXPECT_GT(testing::PixelsNear(shot, entry, QColor(0x16, 0x54, 0x8D)), 20) << "the text in the control's colour";

  screen.Line("entry")->hide();  // what the painter beneath shows by itself: the ground, no text
  const QImage beneath = screen.surface()->grab().toImage();
  // Without the line edit every pixel of the entry is ground: the painter beneath draws no text,
  // so the text appears only once.
  EXPECT_EQ(testing::PixelsNear(beneath, entry, QColor(0xFF, 0xE6, 0xB3)), area);
}

}  // namespace
}  // namespace uikit::qt

/*
 * Drives ShowMessageBox on a QtLoop and answers the box the way a user would, from a callback that
 * polls Qt's top-level widgets until a visible QMessageBox appears. WhenBoxOpens has to be queued
 * before ShowMessageBox blocks, because its zero-delay timer only runs once the box's nested loop
 * handles Qt events. The checks cover each style's icon, button texts, caption and returned
 * answer. They also check that posts from another thread are handled while the box is up, and that
 * Quit closes the box and keeps its code for the outer Run.
 */
#include "uikit/qt/qt_message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <thread>

#include "support/recording_window.h"
#include "uikit/qt/qt_loop.h"
#include "uikit/window_messages.h"

namespace uikit::qt {
namespace {

using namespace std::chrono_literals;
using testing_support::RecordingWindow;

// The box on the screen now, once Qt has shown it.
QMessageBox* OpenBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Only a visible box counts, so a box that has been answered and hidden is no longer found and
    // the result is nullptr.
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// Acts on the box from inside its nested loop, as the user would.
void WhenBoxOpens(std::function<void(QMessageBox&)> act) {
  // The callable lives behind a shared_ptr and captures that pointer, so each retry can queue the
  // very same callable again.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, poll] {
    if (QMessageBox* box = OpenBox()) {
      act(*box);
    } else {
      // No box yet: try again after 1 ms, so act runs once, on the first poll that finds the box
      // shown.
      QTimer::singleShot(1, *poll);
    }
  };
  QTimer::singleShot(0, *poll);
}

TEST(QtMessageBox, ButtonsIconAndAnswersFollowTheStyleInTheWindowsLanguage) {
  using Button = std::pair<QMessageBox::StandardButton, std::string>;
  const Button ok{QMessageBox::Ok, "确定"}, cancel{QMessageBox::Cancel, "取消"}, yes{QMessageBox::Yes, "是"},
      no{QMessageBox::No, "否"}, abort{QMessageBox::Abort, "中止"}, retry{QMessageBox::Retry, "重试"},
      ignore{QMessageBox::Ignore, "忽略"};
  struct Case {
    std::uint32_t style;
    QMessageBox::Icon icon;
    std::vector<Button> buttons;
    QMessageBox::StandardButton press;  // NoButton: press Esc
    int answer;
  };
  // Each row pairs a style with what the box must show and return; for example, 0x23 expects a
  // Question icon with Yes, No and Cancel, and pressing Cancel gives kIdCancel.
  const Case cases[] = {
      {33, QMessageBox::Question, {ok, cancel}, QMessageBox::Ok, kIdOk},
      {33, QMessageBox::Question, {ok, cancel}, QMessageBox::NoButton, kIdCancel},
      {20, QMessageBox::Critical, {yes, no}, QMessageBox::Yes, kIdYes},
      {20, QMessageBox::Critical, {yes, no}, QMessageBox::No, kIdNo},
      {64, QMessageBox::Information, {ok}, QMessageBox::NoButton, kIdOk},
      {16, QMessageBox::Critical, {ok}, QMessageBox::Ok, kIdOk},
      {0x32, QMessageBox::Warning, {abort, retry, ignore}, QMessageBox::Retry, kIdRetry},
      {0x32, QMessageBox::Warning, {abort, retry, ignore}, QMessageBox::Ignore, kIdIgnore},
      {0x23, QMessageBox::Question, {yes, no, cancel}, QMessageBox::Cancel, kIdCancel},
      {0x05, QMessageBox::NoIcon, {retry, cancel}, QMessageBox::Retry, kIdRetry},
  };
  for (const Case& c : cases) {
    // Each case gets its own loop and box.
    QtLoop loop;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<Button> shown;
    int buttons_in_box = 0;
    std::string caption;
    WhenBoxOpens([&](QMessageBox& box) {
      icon = box.icon();
      caption = box.windowTitle().toStdString();
      buttons_in_box = static_cast<int>(box.buttons().size());
      for (const Button& which : c.buttons) {
        if (QAbstractButton* button = box.button(which.first)) shown.emplace_back(which.first, button->text().toStdString());
      }
      // Esc maps to the box's escape answer: Cancel when it is offered, Ok when a lone Ok is
      // offered, as the 33 and 64 rows expect.
      if (c.press == QMessageBox::NoButton) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&box, &escape);
      } else {
        box.button(c.press)->click();
      }
    });
    // Blocks in the box's nested loop until a button is pressed; the callback queued above runs
    // inside that loop.
    const int answer = ShowMessageBox(loop, nullptr, MessageBoxSpec::FromStyle("要退出吗？", "星岚感知", c.style));
    EXPECT_EQ(answer, c.answer) << "style " << c.style;
    EXPECT_EQ(icon, c.icon) << "style " << c.style;
    EXPECT_EQ(shown, c.buttons) << "style " << c.style;
    EXPECT_EQ(buttons_in_box, static_cast<int>(c.buttons.size())) << "style " << c.style;
    EXPECT_EQ(OpenBox(), nullptr) << "the box is gone once answered";
    EXPECT_EQ(caption, "星岚感知");
  }
}

TEST(QtMessageBox, PostsFromAnotherThreadAreHandledWhileTheBoxIsUp) {
  QtLoop loop;
  RecordingWindow window(loop);
  std::thread poster;
  WhenBoxOpens([&](QMessageBox&) {
    // The thread starts only once the box is shown, so its post cannot be handled before the box's
    // loop runs.
    poster = std::thread([handle = window.handle()] { handle.Post(1126, 5); });
  });
  // The posted message itself answers the box: it can only arrive while the box is up.
  window.on_message = [&](const loop::Message&) -> std::intptr_t {
    if (QMessageBox* box = OpenBox()) box->button(QMessageBox::No)->click();
    return 0;
  };
  EXPECT_EQ(ShowMessageBox(loop, nullptr, MessageBoxSpec::FromStyle("有新版本", "星岚感知", 0x24)), kIdNo);
  poster.join();
  EXPECT_EQ(window.CountOf(1126), 1u);
}

TEST(QtMessageBox, AQuitRequestClosesTheBoxAndStaysForTheOuterLoop) {
  QtLoop loop;
  // The quit ends the box with kIdCancel and is still pending afterwards, so the plain Run below
  // returns 4 at once.
  WhenBoxOpens([&](QMessageBox&) { loop.Quit(4); });
  EXPECT_EQ(ShowMessageBox(loop, nullptr, MessageBoxSpec::FromStyle("?", "星岚感知", 33)), kIdCancel);
  EXPECT_EQ(OpenBox(), nullptr);
  EXPECT_EQ(loop.Run(), 4);
}

}  // namespace
}  // namespace uikit::qt

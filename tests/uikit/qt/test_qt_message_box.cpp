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
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// Acts on the box from inside its nested loop, as the user would.
void WhenBoxOpens(std::function<void(QMessageBox&)> act) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, poll] {
    if (QMessageBox* box = OpenBox()) {
      act(*box);
    } else {
      QTimer::singleShot(1, *poll);
    }
  };
  QTimer::singleShot(0, *poll);
}

TEST(QtMessageBox, ButtonsIconAndAnswersFollowTheStyle) {
  struct Case {
    std::uint32_t style;
    QMessageBox::Icon icon;
    std::vector<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton press;  // NoButton: press Esc
    int answer;
  };
  const Case cases[] = {
      {33, QMessageBox::Question, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Ok, kIdOk},
      {33, QMessageBox::Question, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::NoButton, kIdCancel},
      {20, QMessageBox::Critical, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::Yes, kIdYes},
      {20, QMessageBox::Critical, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::No, kIdNo},
      {64, QMessageBox::Information, {QMessageBox::Ok}, QMessageBox::NoButton, kIdOk},
      {16, QMessageBox::Critical, {QMessageBox::Ok}, QMessageBox::Ok, kIdOk},
  };
  for (const Case& c : cases) {
    QtLoop loop;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons_present = 0;
    std::string caption;
    WhenBoxOpens([&](QMessageBox& box) {
      icon = box.icon();
      caption = box.windowTitle().toStdString();
      for (auto which : c.buttons) buttons_present += box.button(which) != nullptr;
      if (c.press == QMessageBox::NoButton) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&box, &escape);
      } else {
        box.button(c.press)->click();
      }
    });
    const int answer = ShowMessageBox(loop, nullptr, MessageBoxSpec::FromStyle("要退出吗？", "星岚感知", c.style));
    EXPECT_EQ(answer, c.answer) << "style " << c.style;
    EXPECT_EQ(icon, c.icon) << "style " << c.style;
    EXPECT_EQ(buttons_present, static_cast<int>(c.buttons.size())) << "style " << c.style;
    EXPECT_EQ(OpenBox(), nullptr) << "the box is gone once answered";
    EXPECT_EQ(caption, "星岚感知");
  }
}

TEST(QtMessageBox, PostsFromAnotherThreadAreHandledWhileTheBoxIsUp) {
  QtLoop loop;
  RecordingWindow window(loop);
  std::thread poster;
  WhenBoxOpens([&](QMessageBox&) {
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
  WhenBoxOpens([&](QMessageBox&) { loop.Quit(4); });
  EXPECT_EQ(ShowMessageBox(loop, nullptr, MessageBoxSpec::FromStyle("?", "星岚感知", 33)), kIdCancel);
  EXPECT_EQ(OpenBox(), nullptr);
  EXPECT_EQ(loop.Run(), 4);
}

}  // namespace
}  // namespace uikit::qt

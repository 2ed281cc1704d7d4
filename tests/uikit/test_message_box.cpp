/*
 * Checks that MessageBoxSpec::FromStyle turns a numeric style into text, caption, a set of buttons
 * and an icon. It also checks that MessageBox shows a box through the headless backend, disables
 * the owner while it waits and returns the answer. The backend takes queued answers, either fixed
 * ids or callbacks that see the spec, and records every spec it shows. With nothing queued it
 * takes the first button.
 */
#include "uikit/message_box.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "headless_fixture.h"

namespace uikit {
namespace {

using ::testing::ElementsAre;
using testing::Headless;
using testing::TestWindow;

TEST(MessageBox, StyleValuesGiveButtonsAndIcon) {
  struct Case {
    std::uint32_t style;
    MessageBoxButtons buttons;
    MessageBoxIcon icon;
    std::vector<int> answers;
    int dismiss;
  };
  // In these cases the low hex digit picks the buttons and the next one the icon: 0x23 is
  // YesNoCancel with Question, and 20 (0x14) is YesNo with Stop. DismissAnswer is Cancel when a
  // Cancel button exists, No for YesNo, Abort for AbortRetryIgnore and Ok for Ok alone.
  const Case cases[] = {
      {0, MessageBoxButtons::kOk, MessageBoxIcon::kNone, {kIdOk}, kIdOk},
      {16, MessageBoxButtons::kOk, MessageBoxIcon::kStop, {kIdOk}, kIdOk},
      {20, MessageBoxButtons::kYesNo, MessageBoxIcon::kStop, {kIdYes, kIdNo}, kIdNo},
      {33, MessageBoxButtons::kOkCancel, MessageBoxIcon::kQuestion, {kIdOk, kIdCancel}, kIdCancel},
      {48, MessageBoxButtons::kOk, MessageBoxIcon::kExclamation, {kIdOk}, kIdOk},
      {64, MessageBoxButtons::kOk, MessageBoxIcon::kInformation, {kIdOk}, kIdOk},
      {0x23, MessageBoxButtons::kYesNoCancel, MessageBoxIcon::kQuestion, {kIdYes, kIdNo, kIdCancel}, kIdCancel},
      {0x15, MessageBoxButtons::kRetryCancel, MessageBoxIcon::kStop, {kIdRetry, kIdCancel}, kIdCancel},
      {0x32, MessageBoxButtons::kAbortRetryIgnore, MessageBoxIcon::kExclamation, {kIdAbort, kIdRetry, kIdIgnore}, kIdAbort},
  };
  for (const Case& c : cases) {
    MessageBoxSpec spec = MessageBoxSpec::FromStyle("text", "提示信息", c.style);
    EXPECT_EQ(spec.text, "text");
    EXPECT_EQ(spec.caption, "提示信息");
    EXPECT_EQ(spec.buttons, c.buttons) << c.style;
    EXPECT_EQ(spec.icon, c.icon) << c.style;
    EXPECT_EQ(spec.Answers(), c.answers) << c.style;
    EXPECT_EQ(spec.DismissAnswer(), c.dismiss) << c.style;
  }
}

TEST(MessageBox, ScriptedAnswersAreReturnedWhileTheOwnerIsDisabled) {
  Headless ui;
  TestWindow owner(ui.toolkit);
  ASSERT_TRUE(owner.Create(nullptr, "星岚校园感知", 0x10CE0000));
  ui.loop.DrainPosted();
  bool owner_enabled_during = true;
  // Answers are used in the order queued. The first box gets kIdNo; the second runs the callback,
  // which records the owner's state while the box is up and returns Cancel for style 33.
  ui.backend.AnswerNextMessageBox(kIdNo);
  ui.backend.AnswerNextMessageBox([&](const MessageBoxSpec& box) {
    owner_enabled_during = owner.IsWindowEnabled();
    return box.DismissAnswer();
  });
  EXPECT_EQ(MessageBox(owner, "因网络繁忙软件注册失败,请重试", "提示信息", 20), kIdNo);
  EXPECT_EQ(MessageBox(owner, "检测到新版本，是否升级？", "提示信息", 33), kIdCancel);
  EXPECT_FALSE(owner_enabled_during);
  EXPECT_TRUE(owner.IsWindowEnabled());
  // Without a scripted answer the first button is taken, as Enter would.
  EXPECT_EQ(MessageBox(owner, "网络未连接", "提示信息", 16), kIdOk);
  EXPECT_EQ(MessageBox(owner, "因网络繁忙软件注册失败,请重试", "提示信息", 20), kIdYes);
  EXPECT_THAT(ui.backend.message_boxes(),
              ElementsAre(MessageBoxSpec{"因网络繁忙软件注册失败,请重试", "提示信息", MessageBoxButtons::kYesNo, MessageBoxIcon::kStop},
                          MessageBoxSpec{"检测到新版本，是否升级？", "提示信息", MessageBoxButtons::kOkCancel, MessageBoxIcon::kQuestion},
                          MessageBoxSpec{"网络未连接", "提示信息", MessageBoxButtons::kOk, MessageBoxIcon::kStop},
                          MessageBoxSpec{"因网络繁忙软件注册失败,请重试", "提示信息", MessageBoxButtons::kYesNo, MessageBoxIcon::kStop}));
}

TEST(MessageBox, AClickHandlerWaitsForTheAnswer) {
  Headless ui;
  TestWindow window(ui.toolkit);
  ASSERT_TRUE(window.Create(nullptr, "t", 0x10CE0000));
  ui.loop.DrainPosted();
  std::vector<std::string> order;
  // The handler blocks in MessageBox and the queued callback runs inside that call, so its entry
  // falls between the click and the answer; kIdOk prints as 1.
  window.on_click = [&](const std::string& name, Control&) {
    order.push_back("click " + name);
    order.push_back("answer " + std::to_string(MessageBox(window, "操作已取消,请重新测试", "提示信息", 64)));
    return true;
  };
  ui.backend.AnswerNextMessageBox([&](const MessageBoxSpec& box) {
    order.push_back("box " + box.text);
    return kIdOk;
  });
  ASSERT_TRUE(ui.backend.Click(window, "dup"));
  EXPECT_THAT(order, ElementsAre("click dup", "box 操作已取消,请重新测试", "answer 1"));
  EXPECT_TRUE(window.IsWindowEnabled());
}

}  // namespace
}  // namespace uikit

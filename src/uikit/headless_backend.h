#pragma once
// The backend without a screen, for tests and command-line runs. Windows exist as state
// (shown, active, enabled, minimized, where they are) and their first show is painted at the
// next turn of the loop, so "windowinit" comes as it would on a screen. It runs on any
// message loop: the virtual-time loop of the tests or the real-time headless loop.
//
// It also plays the user. A test clicks a control by name (the click lands at the centre of
// the control's rectangle and is hit-tested like a pointer click, so a hidden, disabled or
// covered control is not reached), types into an edit, presses keys, answers message boxes
// and menus from a script, acts inside a modal dialog when its loop starts, and clicks the
// tray icon. A message box with no scripted answer takes its first button, as Enter would.
//
// The backend must outlive the windows and icons it made.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/backend.h"

namespace uikit {

class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(loop::MessageLoop& loop, Rect work_area = Rect{0, 0, 1920, 1040});
  ~HeadlessBackend() override;

  loop::MessageLoop& loop() override { return loop_; }
  std::unique_ptr<NativeWindow> CreateNativeWindow(const NativeWindowSpec& spec, NativeWindowDelegate& delegate) override;
  Rect WorkArea() const override { return work_area_; }
  int ShowMessageBox(NativeWindow* owner, const MessageBoxSpec& spec) override;
  std::unique_ptr<TrayIcon> AddTrayIcon(const TrayIconSpec& spec) override;
  void OnModalLoop(WindowImplBase& window) override;

  // The user. Each returns false when a user could not have done it: the window is hidden or
  // disabled, the control is missing, hidden, disabled, covered or of the wrong kind.
  bool Click(WindowImplBase& window, std::string_view name);
  bool Type(WindowImplBase& window, std::string_view name, std::string_view text);
  bool PressKey(WindowImplBase& window, std::uint32_t key, bool alt = false);
  // The pointer moves to `point` of the window, or off it (nothing).
  bool MovePointer(WindowImplBase& window, std::optional<Point> point);
  // Runs `action` inside the next modal loop that starts, as soon as the loop runs.
  void WhenModal(std::function<void(WindowImplBase& dialog)> action);

  // Message boxes: answers are taken in order; a function answer runs while the box is up.
  void AnswerNextMessageBox(int answer);
  void AnswerNextMessageBox(std::function<int(const MessageBoxSpec& box)> answer);
  // Every box shown so far, in order.
  const std::vector<MessageBoxSpec>& message_boxes() const { return message_boxes_; }

  // The tray. Without one (SetTrayAvailable(false)) no icon can be added.
  void SetTrayAvailable(bool available) { tray_available_ = available; }
  // The icon now present, or nothing.
  std::optional<TrayIconSpec> tray_icon() const;
  // A mouse event on the icon (kTrayLeftButtonUp, kTrayRightButtonUp); false without an icon.
  bool ClickTrayIcon(std::intptr_t mouse_event);
  // The pick for the next menu; 0 clicks beside it. Without one the menu closes unpicked.
  void ChooseNextMenuItem(std::uint32_t command);
  const std::vector<std::vector<MenuItem>>& menus_shown() const { return menus_shown_; }

  // What a user reads.
  std::optional<std::string> TextOf(const WindowImplBase& window, std::string_view name) const;
  bool IsShown(const WindowImplBase& window, std::string_view name) const;

 private:
  class Window;
  class Tray;

  loop::MessageLoop& loop_;
  Rect work_area_;
  std::deque<std::function<void(WindowImplBase&)>> modal_actions_;
  std::deque<std::function<int(const MessageBoxSpec&)>> message_box_answers_;
  std::vector<MessageBoxSpec> message_boxes_;
  bool tray_available_ = true;
  std::optional<TrayIconSpec> tray_;  // the icon present now; the icon clears it when it goes
  std::deque<std::uint32_t> menu_choices_;
  std::vector<std::vector<MenuItem>> menus_shown_;
};

}  // namespace uikit

/*
 * Keeps the notification-area icon made through the toolkit's backend and turns its mouse messages
 * and menu commands into Actions for the window to carry out. The tooltip is the name followed by
 * every non-empty stored line, in TipLine order. It is rebuilt at each change. When the backend
 * gives no icon, lines are still stored and actions still returned, but no tooltip or menu is
 * shown.
 */
#include "ui/tray.h"

#include "util/simple_log.h"

namespace ui {

namespace {

constexpr char kTip[] = "星岚感知";

}  // namespace

Tray::Tray(uikit::Toolkit& toolkit, const loop::WindowHandle& window) {
  icon_ = toolkit.backend().AddTrayIcon(uikit::TrayIconSpec{window, kMsgTray, kTrayIconId, "img\\app_32.png", kTip});
  if (icon_ == nullptr) LOG_I("no notification area on this desktop: the window minimises instead of hiding");
}

Tray::~Tray() = default;

void Tray::SetTipLine(TipLine kind, const std::string& text) {
  // `kind` must be below kCount; kCount itself would index past the array.
  lines_[static_cast<std::size_t>(kind)] = text;
  if (icon_ != nullptr) icon_->SetTip(tip());
}

std::string Tray::tip() const {
  std::string tip = kTip;
  for (const std::string& line : lines_) {
    // With only the uploads line set the tip reads "星岚感知", a line break, then that line.
    if (!line.empty()) tip += "\n" + line;
  }
  return tip;
}

Tray::Action Tray::OnMouse(std::intptr_t mouse_event) const {
  if (mouse_event == uikit::kTrayRightButtonUp) {
    if (icon_ != nullptr) {
      // The right click itself returns kNone; the chosen item comes back later as a command for
      // OnCommand, where the separator's id maps to kNone.
      icon_->TrackMenu({{kTrayCommandShow, "显示"},
                        {kTrayCommandHistory, "历史记录"},
                        {kTrayCommandSeparator, "", true},
                        {kTrayCommandExit, "退出"}});
    }
    return Action::kNone;
  }
  return mouse_event == uikit::kTrayLeftButtonUp ? Action::kShowWindow : Action::kNone;
}

Tray::Action Tray::OnCommand(std::uint32_t command) {
  if (command == kTrayCommandExit) return Action::kExit;
  if (command == kTrayCommandShow) return Action::kShowWindow;
  if (command == kTrayCommandHistory) return Action::kShowHistory;
  return Action::kNone;
}

}  // namespace ui

// The notification-area icon and its menu: a left click shows the window, the menu shows it or
// ends the client.
#include "ui/ui_frame.h"
#include "uikit/toolkit.h"
#include "util/simple_log.h"

namespace ui {

void UIFrame::AddTrayIcon() {
  uikit::TrayIconSpec spec{handle(), kMsgTray, kTrayIconId, "img\\app_32.png", "星岚感知"};
  tray_icon_ = toolkit().backend().AddTrayIcon(spec);
  if (tray_icon_ == nullptr) LOG_I("no notification area on this desktop: the window minimises instead of hiding");
}

void UIFrame::RemoveTrayIcon() { tray_icon_.reset(); }

void UIFrame::OnTrayMessage(std::intptr_t mouse_event) {
  if (mouse_event == uikit::kTrayRightButtonUp) {
    ShowTrayMenu();
  } else if (mouse_event == uikit::kTrayLeftButtonUp) {
    ShowFromTray();
    LogUserAction("click", "&type=showwindow");
  }
}

void UIFrame::ShowTrayMenu() {
  if (tray_icon_ == nullptr) return;
  tray_icon_->TrackMenu({{kTrayCommandShow, "显示"}, {kTrayCommandSeparator, "", true}, {kTrayCommandExit, "退出"}});
}

void UIFrame::OnTrayCommand(std::uint32_t command) {
  if (command == kTrayCommandExit) {
    Close(uikit::kIdOk);
  } else if (command == kTrayCommandShow) {
    ShowFromTray();
  }
}

}  // namespace ui

#pragma once
// The notification-area icon on a real desktop. A left click reaches the owner as its
// callback message with kTrayLeftButtonUp, a right click with kTrayRightButtonUp; the owner
// then asks for the menu, which is shown without Qt's own modal loop so posts and timers keep
// being handled while it is open.

#include <QIcon>

#include <memory>

#include "loop/message_loop.h"
#include "uikit/tray_icon.h"

class QSystemTrayIcon;

namespace uikit::qt {

class QtTrayIcon : public TrayIcon {
 public:
  QtTrayIcon(loop::MessageLoop& loop, const TrayIconSpec& spec, const QIcon& icon);
  ~QtTrayIcon() override;

  void SetTip(std::string_view tip) override;
  std::uint32_t TrackMenu(const std::vector<MenuItem>& items) override;

  QSystemTrayIcon& icon() const { return *icon_; }

 private:
  loop::MessageLoop& loop_;
  TrayIconSpec spec_;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace uikit::qt

/*
 * Puts a Qt tray icon on the screen for a TrayIconSpec. Its clicks become posts of the spec's
 * callback message to the owner, with a left- or right-button code. TrackMenu builds a popup from
 * the given items and runs the message loop nested until the menu hides. It then sends the picked
 * command to the owner as kMsgCommand and returns it.
 */
#include "uikit/qt/qt_tray_icon.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

#include "uikit/window_messages.h"

namespace uikit::qt {

QtTrayIcon::QtTrayIcon(loop::MessageLoop& loop, const TrayIconSpec& spec, const QIcon& icon)
    : loop_(loop), spec_(spec), icon_(std::make_unique<QSystemTrayIcon>(icon)) {
  icon_->setToolTip(QString::fromStdString(spec.tip));
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(), [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) spec_.owner.Post(spec_.callback_message, spec_.icon_id, kTrayLeftButtonUp);
    if (reason == QSystemTrayIcon::Context) spec_.owner.Post(spec_.callback_message, spec_.icon_id, kTrayRightButtonUp);
  });
  icon_->show();
}

QtTrayIcon::~QtTrayIcon() { icon_->hide(); }

void QtTrayIcon::SetTip(std::string_view tip) { icon_->setToolTip(QString::fromUtf8(tip.data(), static_cast<int>(tip.size()))); }

std::uint32_t QtTrayIcon::TrackMenu(const std::vector<MenuItem>& items) {
  QMenu menu;
  for (const MenuItem& item : items) {
    if (item.separator) {
      menu.addSeparator();
    } else {
      menu.addAction(QString::fromStdString(item.text))->setData(item.command);
    }
  }
  // 0 stands for no pick, so an item whose command is 0 is never sent.
  std::uint32_t command = 0;
  bool closed = false;
  QObject::connect(&menu, &QMenu::triggered, &menu, [&](QAction* action) { command = action->data().toUInt(); });
  QObject::connect(&menu, &QMenu::aboutToHide, &menu, [&] { closed = true; });
  menu.popup(QCursor::pos());
  // The pick comes with the menu's hiding or just after it.
  loop_.RunNested([&] { return closed; });
  // If RunNested returned before aboutToHide, as on a quit, the menu is closed here.
  if (!closed) menu.hide();
  if (command != 0) spec_.owner.Send(kMsgCommand, command);
  return command;
}

}  // namespace uikit::qt

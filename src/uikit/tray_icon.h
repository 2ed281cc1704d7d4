#pragma once
// The notification-area icon of a window and its pop-up menu. Mouse events on the icon reach
// the owner window as its callback message, with the icon id as w and the mouse event as l
// (kTrayLeftButtonUp, kTrayRightButtonUp); a menu pick reaches it as kMsgCommand.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "loop/message_loop.h"

namespace uikit {

inline constexpr std::intptr_t kTrayLeftButtonUp = 514;
inline constexpr std::intptr_t kTrayRightButtonUp = 517;

struct TrayIconSpec {
  loop::WindowHandle owner;
  std::uint32_t callback_message = 0;
  std::uint32_t icon_id = 0;
  std::string icon;  // skin path of the picture
  std::string tip;
};

struct MenuItem {
  std::uint32_t command = 0;
  std::string text;
  bool separator = false;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;  // removes the icon
  virtual void SetTip(std::string_view tip) = 0;
  // Shows `items` at the pointer and waits until the user picks one or clicks elsewhere. A
  // pick is sent to the owner as kMsgCommand with the command as w, and returned; 0 when
  // nothing was picked.
  virtual std::uint32_t TrackMenu(const std::vector<MenuItem>& items) = 0;
};

}  // namespace uikit

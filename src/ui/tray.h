#pragma once
// The notification-area icon and its menu: a left click shows the window, the menu shows it or
// ends the client. Without a notification area there is no icon, and the window minimises
// instead of hiding.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "loop/message_loop.h"
#include "uikit/toolkit.h"
#include "uikit/tray_icon.h"

namespace ui {

inline constexpr std::uint32_t kMsgTray = 1124;
inline constexpr std::uint32_t kTrayIconId = 101;
inline constexpr std::uint32_t kTrayCommandExit = 250;
inline constexpr std::uint32_t kTrayCommandShow = 251;
inline constexpr std::uint32_t kTrayCommandSeparator = 252;
inline constexpr std::uint32_t kTrayCommandHistory = 253;

class Tray {
 public:
  enum class Action { kNone, kShowWindow, kShowHistory, kExit };

  // Adds the icon, whose mouse events come to `window` as kMsgTray.
  Tray(uikit::Toolkit& toolkit, const loop::WindowHandle& window);
  ~Tray();  // the icon goes with it

  // The tooltip's lines under the icon's name, one of each kind, in this order.
  enum class TipLine { kNewerVersion, kUploadsWaiting, kCount };

  bool present() const { return icon_ != nullptr; }
  // Replaces the line of its kind; an empty text removes it.
  void SetTipLine(TipLine kind, const std::string& text);
  std::string tip() const;
  // A right click opens the menu, whose choice comes to the window as a command.
  Action OnMouse(std::intptr_t mouse_event) const;
  static Action OnCommand(std::uint32_t command);

 private:
  std::unique_ptr<uikit::TrayIcon> icon_;
  std::array<std::string, static_cast<std::size_t>(TipLine::kCount)> lines_;
};

}  // namespace ui

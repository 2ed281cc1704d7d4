/*
 * Reads the client's window style and extended style numbers into the flags a backend acts on.
 */
#include "uikit/native_window.h"

namespace uikit {

WindowStyle WindowStyle::FromFlags(std::uint32_t style, std::uint32_t ex_style) {
  // A flag counts only when all of its bits are set, and the caption takes two bits, so one of
  // them alone leaves caption false. The main window's 0x10CE0000 gives visible, caption, system
  // menu, sizable and minimize box.
  auto has = [&](std::uint32_t bits) { return (style & bits) == bits; };
  return WindowStyle{
      .popup = has(kPopup),
      .visible = has(kVisible),
      .caption = has(kCaption),
      .system_menu = has(kSystemMenu),
      .sizable = has(kSizingBorder),
      .minimize_box = has(kMinimizeBox),
      .maximize_box = has(kMaximizeBox),
      .tool_window = (ex_style & kExToolWindow) != 0,
  };
}

}  // namespace uikit

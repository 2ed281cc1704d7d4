#pragma once
// The seam between a window and the window system. A backend creates one native window per
// toolkit window and reports paints, clicks and keys to it through the delegate; the window
// asks the native window to show, hide, move or disable itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/control.h"
#include "uikit/geometry.h"
#include "uikit/layout_builder.h"
#include "loop/message_loop.h"

namespace uikit {

// The window style bits the client passes, as numbers (0x10CE0000 for the main window,
// 0x96CC0000 for dialogs, 0x80 as extended style), and what they ask of the window.
struct WindowStyle {
  static constexpr std::uint32_t kPopup = 0x80000000;
  static constexpr std::uint32_t kVisible = 0x10000000;
  static constexpr std::uint32_t kCaption = 0x00C00000;
  static constexpr std::uint32_t kSystemMenu = 0x00080000;
  static constexpr std::uint32_t kSizingBorder = 0x00040000;
  static constexpr std::uint32_t kMinimizeBox = 0x00020000;
  static constexpr std::uint32_t kMaximizeBox = 0x00010000;
  static constexpr std::uint32_t kExToolWindow = 0x00000080;

  bool popup = false;
  bool visible = false;
  bool caption = false;
  bool system_menu = false;
  bool sizable = false;
  bool minimize_box = false;
  bool maximize_box = false;
  bool tool_window = false;  // no taskbar button

  static WindowStyle FromFlags(std::uint32_t style, std::uint32_t ex_style);
  friend bool operator==(const WindowStyle&, const WindowStyle&) = default;
};

struct KeyEvent {
  std::uint32_t key = 0;  // kKeyReturn, kKeyEscape, or an upper-case letter's code
  bool alt = false;       // pressed with Alt held (a system key)
};

enum class ShowCommand { kHide, kShow, kShowNoActivate, kMinimize, kMaximize, kRestore };
enum class WindowState { kNormal, kMinimized, kMaximized };

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;  // destroys the window
  virtual void Show(ShowCommand command) = 0;
  virtual bool visible() const = 0;
  virtual bool active() const = 0;
  virtual WindowState state() const = 0;
  virtual void Enable(bool enabled) = 0;
  virtual bool enabled() const = 0;
  // On the screen.
  virtual Rect rect() const = 0;
  virtual void Move(const Rect& rect) = 0;
  // The tree changed and must be painted again.
  virtual void Invalidate() = 0;
  // `area` (window coordinates) as drawn now, as PNG bytes; empty where nothing is drawn.
  virtual std::string PicturePng(const Rect& area) const = 0;
};

// What a native window reports, and what it reads to paint; coordinates are the window's own.
class NativeWindowDelegate {
 public:
  virtual ~NativeWindowDelegate() = default;
  // The window is on the screen; its first paint starts the window's work.
  virtual void OnPaint() = 0;
  virtual void OnClick(Point point) = 0;
  // The pointer moved to `point`, or left the window (nothing).
  virtual void OnPointerMove(std::optional<Point> point) = 0;
  virtual void OnKeyDown(const KeyEvent& key) = 0;
  // The window system's own close box or shortcut.
  virtual void OnCloseRequest() = 0;

  // The control tree laid out for the window's present size; null without a layout.
  virtual Control* LaidOutRoot() = 0;
  // The control a click at `point` would reach, for the hot and pushed looks.
  virtual Control* ClickTargetAt(Point point) = 0;
  // The fonts that labels name by number.
  virtual const std::vector<FontSpec>& fonts() const = 0;
  // A file of the window's skin by the path a layout names ("img\\ping.png").
  virtual std::optional<std::string> ReadSkinFile(std::string_view path) const = 0;
};

struct NativeWindowSpec {
  std::string class_name;
  std::string title;
  WindowStyle style;
  Size size;
  int caption_height = 0;
  NativeWindow* owner = nullptr;
  loop::WindowHandle handle;  // the window's address in the message loop
};

}  // namespace uikit

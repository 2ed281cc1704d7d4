#pragma once
// The base of every window of the client. A window loads its layout from the skin when it is
// created, owns the control tree built from it, and turns what happens to it into calls of its
// virtual slots:
//
//   GetWindowClassName   the window system's class of the window
//   InitControls         once, when the controls have been built, before the window shows
//   OnWindowInit         once, on the "windowinit" notification of the first paint
//   OnControlClick       every "click", with the sender's name; the default closes, minimizes,
//                        maximizes or restores for "closebtn", "cancelbtn", "minbtn",
//                        "maxbtn" and "restorebtn"
//   GetSkinFolder, GetSkinFile, GetResourceType, GetResourceId
//                        where the layout is: the file in the folder of a skin archive
//   OnWindowMessage      every message posted to the window and every timer, before the
//                        toolkit's own handling, which it may skip by setting `handled`
//
// Keys pass the installed key filters first; by default Esc closes the window with code 2
// and Enter does nothing. Closing posts a request carrying the close code; when it is
// handled the window disappears, leaves the message loop (later posts to it are dropped) and
// ends its modal loop, which returns the code. The controls stay readable until the window
// object is destroyed.
//
// A modal loop disables the owner until the window has closed. It is a nested loop of its
// own that ends only when this window closes, so closing another dialog never ends it; a
// quit request (the program is ending) closes the window, returns -1 and stays pending for
// the loops outside.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/control.h"
#include "uikit/layout_builder.h"
#include "loop/message_loop.h"
#include "uikit/native_window.h"
#include "uikit/toolkit.h"
#include "uikit/window_messages.h"

namespace uikit {

enum class ResourceType { kZipResource = 4 };

class WindowImplBase : public loop::MessageHandler, public ControlHost, public NativeWindowDelegate {
 public:
  // True stops the key: the toolkit's own handling of it is skipped.
  using KeyFilter = std::function<bool(const KeyEvent& key)>;

  explicit WindowImplBase(Toolkit& toolkit);
  ~WindowImplBase() override;
  WindowImplBase(const WindowImplBase&) = delete;
  WindowImplBase& operator=(const WindowImplBase&) = delete;

  // The slots.
  virtual std::string GetWindowClassName() const = 0;
  virtual void InitControls() {}
  virtual void OnWindowInit() {}
  virtual void OnControlClick(const std::string& name, Control& sender);
  virtual std::string GetSkinFolder() const = 0;
  virtual std::string GetSkinFile() const = 0;
  virtual ResourceType GetResourceType() const { return ResourceType::kZipResource; }
  virtual int GetResourceId() const = 0;
  virtual std::intptr_t OnWindowMessage(const loop::Message& message, bool& handled);
  // Every notification of the tree; the default runs OnWindowInit and OnControlClick.
  virtual void Notify(const Notification& notification);

  // Builds the controls, creates the native window owned by `owner` (may be null) and calls
  // InitControls; with the visible style bit the window shows at once. False when the window
  // system refused; a missing or broken layout still creates the window, with no controls.
  bool Create(WindowImplBase* owner, std::string_view title, std::uint32_t style, std::uint32_t ex_style = 0);
  // Centres the window on its owner, or without one on the work area, and keeps it inside the
  // work area.
  void CenterWindow();
  // Shows the window and handles messages until it closes; returns the close code, or -1 when
  // a quit request ended the loop first.
  int ShowModal();
  void Close(int code = kIdOk);
  bool closed() const { return closed_; }
  int close_code() const { return close_code_; }

  void ShowWindow(bool show = true, bool activate = true);
  void Minimize();
  void Maximize();
  void Restore();
  void EnableWindow(bool enable);
  bool IsWindowVisible() const;
  bool IsWindowEnabled() const;
  bool IsWindowActive() const;
  WindowState GetWindowState() const;
  Rect GetWindowRect() const;

  void SetTimer(std::uint32_t timer_id, loop::Duration period);
  void KillTimer(std::uint32_t timer_id);

  // The first control of that name in layout order; null when there is none (or, typed, when
  // it is of another kind).
  Control* FindControl(std::string_view name) const;
  template <class T>
  T* FindControl(std::string_view name) const {
    return dynamic_cast<T*>(FindControl(name));
  }
  Control* root() const { return root_.get(); }
  const WindowLayout& window_layout() const { return window_layout_; }
  const std::vector<FontSpec>& fonts() const override { return fonts_; }
  const std::vector<AttributeProblem>& layout_problems() const { return layout_problems_; }

  void InstallKeyFilter(KeyFilter filter) { key_filters_.push_back(std::move(filter)); }

  // Computes the rectangles of the tree again if something changed since the last time.
  void UpdateLayout();
  // A click at `point`: the innermost control there that takes clicks (or its nearest such
  // ancestor) is activated and returned; null when the click found none.
  Control* ClickAt(Point point);
  // The control a click at `point` would activate, without clicking.
  Control* ClickTargetAt(Point point) override;

  const loop::WindowHandle& handle() const { return handle_; }
  WindowImplBase* owner() const { return owner_; }
  Toolkit& toolkit() const { return toolkit_; }
  NativeWindow* native() const { return native_.get(); }

  // ControlHost
  void SendNotify(const Notification& notification) override { Notify(notification); }
  void SetFocusedControl(Control* control) override { focused_ = control; }
  Control* focused_control() const override { return focused_; }
  void InvalidateLayout() override;
  void InvalidatePaint() override;
  void ControlDestroyed(Control& control) override;

  // NativeWindowDelegate
  void OnPaint() override;
  void OnClick(Point point) override { ClickAt(point); }
  // The innermost shown control under the pointer is told where it is; the one it left, that
  // it has gone.
  void OnPointerMove(std::optional<Point> point) override;
  void OnKeyDown(const KeyEvent& key) override;
  // The window system's close box closes with code 2, as Esc does; a window that wants
  // otherwise handles kMsgClose in OnWindowMessage.
  void OnCloseRequest() override { Close(kIdCancel); }
  Control* LaidOutRoot() override;
  std::optional<std::string> ReadSkinFile(std::string_view path) const override;

  // MessageHandler
  std::intptr_t OnMessage(const loop::Message& message) final;
  void OnTimer(std::uint32_t timer_id) final;

 private:
  void LoadLayout();
  void HandleClose(int code);

  Toolkit& toolkit_;
  WindowImplBase* owner_ = nullptr;
  std::unique_ptr<Control> root_;
  WindowLayout window_layout_;
  std::vector<FontSpec> fonts_;
  std::vector<AttributeProblem> layout_problems_;
  std::unique_ptr<NativeWindow> native_;
  loop::WindowHandle handle_;
  std::vector<KeyFilter> key_filters_;
  Control* focused_ = nullptr;
  Control* hovered_ = nullptr;
  bool layout_dirty_ = true;
  Size laid_out_size_;
  bool init_sent_ = false;
  bool in_modal_loop_ = false;
  bool closed_ = false;
  int close_code_ = 0;
};

}  // namespace uikit

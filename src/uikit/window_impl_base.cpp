/*
 * Builds a window from a skin layout and turns native window events into calls of its virtual
 * slots. Create loads the layout into a control tree, attaches to the message loop for a handle,
 * and asks the backend for a native window, which then calls back here for paint, pointer, click
 * and key events. Close only posts kMsgClose; OnMessage lets OnWindowMessage claim it first, and
 * otherwise HandleClose detaches, drops the native window and sets closed_, which ends a ShowModal
 * nested loop. Layout runs lazily, driven by layout_dirty_ and the last laid-out size, and
 * focused_ and hovered_ are raw pointers into the tree that are cleared as controls go.
 */
#include "uikit/window_impl_base.h"

#include <algorithm>
#include <optional>

#include "util/simple_log.h"

namespace uikit {

WindowImplBase::WindowImplBase(Toolkit& toolkit) : toolkit_(toolkit) {}

WindowImplBase::~WindowImplBase() {
  root_.reset();  // its controls report their end to this window, which is still whole here
  if (handle_) toolkit_.loop().Detach(handle_);
  // The native window, which was given this object as its delegate, is dropped last.
  native_.reset();
}

// Names are matched exactly and any other name does nothing, so an override that wants the
// standard buttons must call this base version. For example, "cancelbtn" posts a close with code
// 2, which ShowModal later returns.
void WindowImplBase::OnControlClick(const std::string& name, Control&) {
  if (name == "closebtn") {
    Close(kIdOk);
  } else if (name == "cancelbtn") {
    Close(kIdCancel);
  } else if (name == "minbtn") {
    Minimize();
  } else if (name == "maxbtn") {
    Maximize();
  } else if (name == "restorebtn") {
    Restore();
  }
}

// Leaves handled false, so OnMessage goes on to the toolkit's own handling and this 0 is never
// used.
std::intptr_t WindowImplBase::OnWindowMessage(const loop::Message&, bool&) { return 0; }

void WindowImplBase::Notify(const Notification& notification) {
  if (notification.type == "windowinit") {
    OnWindowInit();
  } else if (notification.type == "click" && notification.sender != nullptr) {
    // A copy: the handler may destroy the sender and its name with it.
    std::string name = notification.sender->name();
    // The sender may be gone once the handler returns, so nothing after this call touches it.
    OnControlClick(name, *notification.sender);
  }
}

bool WindowImplBase::Create(WindowImplBase* owner, std::string_view title, std::uint32_t style, std::uint32_t ex_style) {
  // A window is created once: closed_ is never reset, so a closed window refuses, and so does one
  // that already has a native window.
  if (native_ || closed_) return false;
  owner_ = owner;
  // The layout is loaded before the native window exists because the spec takes its size and
  // caption height from it; with no readable skin, window_layout_ keeps its defaults.
  LoadLayout();
  handle_ = toolkit_.loop().Attach(*this);
  NativeWindowSpec spec{
      .class_name = GetWindowClassName(),
      .title = std::string(title),
      .style = WindowStyle::FromFlags(style, ex_style),
      .size = window_layout_.size,
      .caption_height = window_layout_.caption_height,
      .owner = owner != nullptr ? owner->native() : nullptr,
      .handle = handle_,
  };
  native_ = toolkit_.backend().CreateNativeWindow(spec, *this);
  // On refusal the attachment is undone and the handle emptied, so Close and SetTimer do nothing;
  // the loaded controls stay.
  if (!native_) {
    toolkit_.loop().Detach(handle_);
    handle_ = loop::WindowHandle();
    return false;
  }
  InitControls();
  if (spec.style.visible) ShowWindow(true, true);
  return true;
}

std::optional<std::string> WindowImplBase::ReadSkinFile(std::string_view path) const {
  const SkinArchive* archive = nullptr;
  // Only zip resources are looked up; an id the toolkit has no archive for yields no content.
  if (GetResourceType() == ResourceType::kZipResource) archive = toolkit_.ZipResource(GetResourceId());
  if (archive == nullptr) return std::nullopt;
  return archive->Read(GetSkinFolder() + std::string(path));
}

Control* WindowImplBase::LaidOutRoot() {
  UpdateLayout();
  return root_.get();
}

void WindowImplBase::LoadLayout() {
  const std::string path = GetSkinFolder() + GetSkinFile();
  std::optional<std::string> xml = ReadSkinFile(GetSkinFile());
  if (!xml) {
    LOG_E("skin file missing: " + path);
    return;
  }
  std::string error;
  auto built = BuildLayoutFromXml(*xml, &error, toolkit_.registry());
  if (!built) {
    LOG_E("layout " + path + " unreadable: " + error);
    return;
  }
  for (const AttributeProblem& problem : built->problems) {
    LOG_W("layout %s: control \"%s\": malformed %s=\"%s\"", path.c_str(), problem.control.c_str(),
          problem.attribute.c_str(), problem.value.c_str());
  }
  window_layout_ = built->window;
  fonts_ = std::move(built->fonts);
  layout_problems_ = std::move(built->problems);
  root_ = std::move(built->root);
  if (root_) root_->SetHost(this);
  // Makes the first UpdateLayout run even when the size equals the default laid_out_size_.
  layout_dirty_ = true;
}

void WindowImplBase::CenterWindow() {
  if (!native_) return;
  const Rect work = toolkit_.backend().WorkArea();
  // The owner's rectangle is used only while the owner still has a native window.
  const Rect around = owner_ != nullptr && owner_->native() != nullptr ? owner_->GetWindowRect() : work;
  const Rect current = native_->rect();
  // Integer halving: an area 1000 wide starting at 0, with a window 301 wide, gives left 349.
  int left = around.left + (around.width() - current.width()) / 2;
  int top = around.top + (around.height() - current.height()) / 2;
  // With a work area from 0 to 1920, a 400-wide window computed at 1800 is pulled back to 1520; a
  // window wider than the work area ends at work.left because max is applied last.
  left = std::max(work.left, std::min(left, work.right - current.width()));
  top = std::max(work.top, std::min(top, work.bottom - current.height()));
  native_->Move(Rect{left, top, left + current.width(), top + current.height()});
}

int WindowImplBase::ShowModal() {
  if (!native_ || closed_ || in_modal_loop_) return -1;
  // The owner's previous state is saved, so an owner that an outer modal dialog already disabled
  // stays disabled afterwards.
  const bool owner_was_enabled = owner_ != nullptr && owner_->IsWindowEnabled();
  if (owner_ != nullptr) owner_->EnableWindow(false);
  ShowWindow(true, true);
  in_modal_loop_ = true;
  toolkit_.backend().OnModalLoop(*this);
  // Returns true once closed_ turns true; a false result is taken to be the quit request handled
  // below.
  const bool closed = toolkit_.loop().RunNested([this] { return closed_; });
  in_modal_loop_ = false;
  if (owner_ != nullptr) {
    owner_->EnableWindow(owner_was_enabled);
    if (owner_->IsWindowVisible()) owner_->ShowWindow(true, true);
  }
  if (!closed) {  // the program is ending; the loops outside see the quit request too
    HandleClose(-1);
    return -1;
  }
  return close_code_;
}

void WindowImplBase::Close(int code) {
  // Only posts, so the close happens when the loop delivers the message; without a handle, for
  // example before Create, nothing happens.
  if (handle_) handle_.Post(kMsgClose, static_cast<std::uintptr_t>(code));
}

void WindowImplBase::HandleClose(int code) {
  // A second close request, such as Esc followed by the close box, keeps the first code.
  if (closed_) return;
  closed_ = true;
  close_code_ = code;
  if (handle_) toolkit_.loop().Detach(handle_);
  // The controls stay alive in root_; only the native window goes.
  native_.reset();
  focused_ = nullptr;
  hovered_ = nullptr;
}

void WindowImplBase::ShowWindow(bool show, bool activate) {
  if (!native_) return;
  native_->Show(!show ? ShowCommand::kHide : activate ? ShowCommand::kShow : ShowCommand::kShowNoActivate);
}

void WindowImplBase::Minimize() {
  if (native_) native_->Show(ShowCommand::kMinimize);
}

void WindowImplBase::Maximize() {
  if (native_) native_->Show(ShowCommand::kMaximize);
}

void WindowImplBase::Restore() {
  if (native_) native_->Show(ShowCommand::kRestore);
}

void WindowImplBase::EnableWindow(bool enable) {
  if (native_) native_->Enable(enable);
}

bool WindowImplBase::IsWindowVisible() const { return native_ && native_->visible(); }
bool WindowImplBase::IsWindowEnabled() const { return native_ && native_->enabled(); }
bool WindowImplBase::IsWindowActive() const { return native_ && native_->active(); }
WindowState WindowImplBase::GetWindowState() const { return native_ ? native_->state() : WindowState::kNormal; }
Rect WindowImplBase::GetWindowRect() const { return native_ ? native_->rect() : Rect{}; }

void WindowImplBase::SetTimer(std::uint32_t timer_id, loop::Duration period) {
  if (handle_ && !closed_) toolkit_.loop().SetTimer(handle_, timer_id, period);
}

void WindowImplBase::KillTimer(std::uint32_t timer_id) {
  if (handle_) toolkit_.loop().KillTimer(handle_, timer_id);
}

Control* WindowImplBase::FindControl(std::string_view name) const { return root_ ? root_->FindControl(name) : nullptr; }

void WindowImplBase::UpdateLayout() {
  if (!root_) return;
  // The window system may size the window differently from what it was asked for.
  const Size size = native_ ? Size{native_->rect().width(), native_->rect().height()} : window_layout_.size;
  // Layout runs again only after an invalidation or a real size change, for example a resize from
  // 800x600 to 1024x768.
  if (!layout_dirty_ && size == laid_out_size_) return;
  layout_dirty_ = false;
  laid_out_size_ = size;
  root_->Layout(Rect{0, 0, size.width, size.height});
}

Control* WindowImplBase::ClickTargetAt(Point point) {
  if (!root_) return nullptr;
  UpdateLayout();
  Control* target = root_->FindControlAt(point);
  while (target != nullptr && !target->TakesClicks()) target = target->parent();
  // A disabled target swallows the click instead of passing it further up.
  if (target == nullptr || !target->IsEffectivelyEnabled()) return nullptr;
  return target;
}

Control* WindowImplBase::ClickAt(Point point) {
  if (!IsWindowEnabled()) return nullptr;
  Control* target = ClickTargetAt(point);
  if (target != nullptr) target->Activate();
  return target;
}

void WindowImplBase::InvalidatePaint() {
  if (native_) native_->Invalidate();
}

void WindowImplBase::InvalidateLayout() {
  // Only marks the layout; the work happens in the next UpdateLayout, which painting or hit
  // testing triggers.
  layout_dirty_ = true;
  if (native_) native_->Invalidate();
}

void WindowImplBase::ControlDestroyed(Control& control) {
  if (focused_ == &control) focused_ = nullptr;
  if (hovered_ == &control) hovered_ = nullptr;
}

void WindowImplBase::OnPointerMove(std::optional<Point> point) {
  Control* under = nullptr;
  // A missing point means the pointer left: under stays null, and the hovered control is told it
  // is gone.
  if (point && root_) {
    UpdateLayout();
    under = root_->FindControlAt(*point);
  }
  if (hovered_ != nullptr && hovered_ != under) hovered_->Hover(std::nullopt);
  hovered_ = under;
  if (under != nullptr) under->Hover(point);
}

void WindowImplBase::OnPaint() {
  // Only a window on the screen is painted; the first paint starts the window's work.
  if (!IsWindowVisible() || init_sent_) return;
  // Set before notifying, so a paint caused inside OnWindowInit cannot send the notification
  // twice.
  init_sent_ = true;
  Notify(Notification{"windowinit", root_.get()});
}

void WindowImplBase::OnKeyDown(const KeyEvent& key) {
  if (!IsWindowEnabled()) return;
  // Filters run in install order; the first that returns true stops the later filters and the Esc
  // handling.
  for (const KeyFilter& filter : key_filters_) {
    if (filter(key)) return;
  }
  if (key.key == kKeyEscape && !key.alt) Close(kIdCancel);
}

std::intptr_t WindowImplBase::OnMessage(const loop::Message& message) {
  bool handled = false;
  std::intptr_t result = OnWindowMessage(message, handled);
  if (handled) return result;
  if (message.id == kMsgClose) HandleClose(static_cast<int>(message.w));
  return 0;
}

// Timers go through OnMessage as kMsgTimer with the id in w, so subclasses see them in
// OnWindowMessage.
void WindowImplBase::OnTimer(std::uint32_t timer_id) { OnMessage(loop::Message{kMsgTimer, timer_id, 0}); }

}  // namespace uikit

/*
 * Simulates windows, message boxes and a tray icon without a screen, and drives them as a scripted
 * user. Scripted message-box answers, menu picks and modal actions wait in FIFO queues on the
 * backend, and each box, menu or modal loop takes one. The backend and its tray icon share the
 * optional tray_ spec: the icon clears it when destroyed, and TrackMenu and ClickTrayIcon reach
 * its owner only while it is set. User actions go through the window's own hit-testing, so a click
 * reaches only what a pointer would.
 */
#include "uikit/headless_backend.h"

#include "uikit/edit.h"
#include "uikit/window_impl_base.h"

namespace uikit {

class HeadlessBackend::Window : public NativeWindow {
 public:
  std::string PicturePng(const Rect& /*area*/) const override { return {}; }

  // The window starts hidden, inactive, normal and enabled, at the origin with the requested size.
  Window(const NativeWindowSpec& spec, NativeWindowDelegate& delegate)
      : handle_(spec.handle), delegate_(delegate), rect_{0, 0, spec.size.width, spec.size.height} {}

  void Show(ShowCommand command) override {
    const bool was_visible = visible_;
    switch (command) {
      case ShowCommand::kHide:
        visible_ = active_ = false;
        break;
      case ShowCommand::kShow:
        visible_ = active_ = true;
        if (state_ == WindowState::kMinimized) state_ = WindowState::kNormal;
        break;
      case ShowCommand::kShowNoActivate:
        visible_ = true;
        break;
      // Minimizing leaves visibility as it was and only drops activation.
      case ShowCommand::kMinimize:
        state_ = WindowState::kMinimized;
        active_ = false;
        break;
      case ShowCommand::kMaximize:
        state_ = WindowState::kMaximized;
        visible_ = active_ = true;
        break;
      case ShowCommand::kRestore:
        state_ = WindowState::kNormal;
        visible_ = active_ = true;
        break;
    }
    // A window that appears is painted when the loop next turns, as a screen would do it.
    if (visible_ && !was_visible) {
      // A paint is posted only when the window goes from hidden to visible. Repeated Show calls on
      // a visible window queue no further paints.
      NativeWindowDelegate* delegate = &delegate_;
      handle_.PostTask([delegate] { delegate->OnPaint(); });
    }
  }
  bool visible() const override { return visible_; }
  bool active() const override { return active_; }
  WindowState state() const override { return state_; }
  void Enable(bool enabled) override { enabled_ = enabled; }
  bool enabled() const override { return enabled_; }
  Rect rect() const override { return rect_; }
  void Move(const Rect& rect) override { rect_ = rect; }
  void Invalidate() override {}

 private:
  loop::WindowHandle handle_;
  NativeWindowDelegate& delegate_;
  Rect rect_;
  bool visible_ = false;
  bool active_ = false;
  bool enabled_ = true;
  WindowState state_ = WindowState::kNormal;
};

class HeadlessBackend::Tray : public TrayIcon {
 public:
  explicit Tray(HeadlessBackend& backend) : backend_(backend) {}
  // Destroying the icon clears the backend's record, so a new icon can be added and ClickTrayIcon
  // returns false.
  ~Tray() override { backend_.tray_.reset(); }

  void SetTip(std::string_view tip) override {
    if (backend_.tray_) backend_.tray_->tip = std::string(tip);
  }

  // Records the menu and takes the next scripted pick, which is 0 when none is queued. A nonzero
  // pick is sent to the icon's owner as kMsgCommand while the icon exists, and is then returned.
  std::uint32_t TrackMenu(const std::vector<MenuItem>& items) override {
    backend_.menus_shown_.push_back(items);
    std::uint32_t command = 0;
    if (!backend_.menu_choices_.empty()) {
      command = backend_.menu_choices_.front();
      backend_.menu_choices_.pop_front();
    }
    if (command != 0 && backend_.tray_) backend_.tray_->owner.Send(kMsgCommand, command);
    return command;
  }

 private:
  HeadlessBackend& backend_;
};

HeadlessBackend::HeadlessBackend(loop::MessageLoop& loop, Rect work_area) : loop_(loop), work_area_(work_area) {}

HeadlessBackend::~HeadlessBackend() = default;

std::unique_ptr<NativeWindow> HeadlessBackend::CreateNativeWindow(const NativeWindowSpec& spec, NativeWindowDelegate& delegate) {
  return std::make_unique<Window>(spec, delegate);
}

int HeadlessBackend::ShowMessageBox(NativeWindow*, const MessageBoxSpec& spec) {
  message_boxes_.push_back(spec);
  // With nothing scripted, the box's first answer is chosen; the box has already been recorded
  // either way.
  if (message_box_answers_.empty()) return spec.Answers().front();
  auto answer = std::move(message_box_answers_.front());
  message_box_answers_.pop_front();
  return answer(spec);
}

std::unique_ptr<TrayIcon> HeadlessBackend::AddTrayIcon(const TrayIconSpec& spec) {
  // One icon at a time: adding while one exists, or while the tray is unavailable, gives null.
  if (!tray_available_ || tray_) return nullptr;
  tray_ = spec;
  return std::make_unique<Tray>(*this);
}

// The next queued action is posted rather than run here, so it runs once the modal loop pumps the
// dialog's tasks. With nothing queued, the modal loop runs untouched.
void HeadlessBackend::OnModalLoop(WindowImplBase& window) {
  if (modal_actions_.empty()) return;
  auto action = std::move(modal_actions_.front());
  modal_actions_.pop_front();
  WindowImplBase* dialog = &window;
  window.handle().PostTask([dialog, action = std::move(action)] { action(*dialog); });
}

// Checks the control and the window as a user would see them, then updates the layout so the
// rectangle is current. The click lands at the centre only if hit-testing there finds this same
// control. For example, a rect 10,20,110,60 is clicked at 60,40, and a control covered at that
// point fails.
bool HeadlessBackend::Click(WindowImplBase& window, std::string_view name) {
  Control* control = window.FindControl(name);
  if (control == nullptr || !control->IsShown() || !window.IsWindowVisible() || !window.IsWindowEnabled()) return false;
  window.UpdateLayout();
  if (control->rect().empty()) return false;
  const Point point = control->rect().Center();
  if (window.ClickTargetAt(point) != control) return false;
  return window.ClickAt(point) == control;
}

bool HeadlessBackend::Type(WindowImplBase& window, std::string_view name, std::string_view text) {
  auto* edit = window.FindControl<Edit>(name);
  // The click comes first: it applies every visibility, enabled and cover check and focuses the
  // edit before the text is typed.
  if (edit == nullptr || !Click(window, name)) return false;
  return edit->TypeText(text);
}

bool HeadlessBackend::PressKey(WindowImplBase& window, std::uint32_t key, bool alt) {
  if (!window.IsWindowVisible() || !window.IsWindowEnabled()) return false;
  window.OnKeyDown(KeyEvent{key, alt});
  return true;
}

bool HeadlessBackend::MovePointer(WindowImplBase& window, std::optional<Point> point) {
  if (!window.IsWindowVisible()) return false;
  window.OnPointerMove(point);
  return true;
}

void HeadlessBackend::WhenModal(std::function<void(WindowImplBase& dialog)> action) {
  modal_actions_.push_back(std::move(action));
}

void HeadlessBackend::AnswerNextMessageBox(int answer) {
  message_box_answers_.push_back([answer](const MessageBoxSpec&) { return answer; });
}

void HeadlessBackend::AnswerNextMessageBox(std::function<int(const MessageBoxSpec& box)> answer) {
  message_box_answers_.push_back(std::move(answer));
}

std::optional<TrayIconSpec> HeadlessBackend::tray_icon() const { return tray_; }

bool HeadlessBackend::ClickTrayIcon(std::intptr_t mouse_event) {
  if (!tray_) return false;
  // The event is posted, not sent, so the owner handles it on a later loop turn; the result is
  // whatever Post returns.
  return tray_->owner.Post(tray_->callback_message, tray_->icon_id, mouse_event);
}

void HeadlessBackend::ChooseNextMenuItem(std::uint32_t command) { menu_choices_.push_back(command); }

std::optional<std::string> HeadlessBackend::TextOf(const WindowImplBase& window, std::string_view name) const {
  Control* control = window.FindControl(name);
  if (control == nullptr) return std::nullopt;
  return control->text();
}

bool HeadlessBackend::IsShown(const WindowImplBase& window, std::string_view name) const {
  Control* control = window.FindControl(name);
  return control != nullptr && control->IsShown() && window.IsWindowVisible();
}

}  // namespace uikit

/*
 * Implements QtWindow over a private QWidget, Surface, which paints the delegate's laid-out
 * control tree. Surface turns Qt's mouse, wheel, key, tooltip and close events into calls on the
 * delegate. It also keeps one overlay widget per control whose kind has a factory, and re-syncs
 * them on a zero-delay timer after resizes, shows and invalidations. Pointer state (the hot and
 * pushed controls and the pushed link) lives in the Surface between events, and paintEvent hands
 * it to the painter. QtWindow's own methods forward show, state, geometry and picture requests to
 * the Surface.
 */
#include "uikit/qt/qt_window.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "uikit/container.h"
#include "uikit/label.h"
#include "uikit/qt/control_painter.h"
#include "uikit/window_messages.h"
#include "util/simple_log.h"

namespace uikit::qt {

namespace {

// Truncates toward zero, so a position of 10.7 becomes 10.
Point ToPoint(const QPointF& point) { return Point{static_cast<int>(point.x()), static_cast<int>(point.y())}; }

Qt::WindowFlags FlagsOf(const NativeWindowSpec& spec) {
  Qt::WindowFlags flags = Qt::FramelessWindowHint;
  // A tool window stays Qt::Tool even when it has an owner. Otherwise an owner makes it a Dialog,
  // and no owner makes it a plain Window.
  flags |= spec.style.tool_window ? Qt::Tool : (spec.owner != nullptr ? Qt::Dialog : Qt::Window);
  return flags;
}

// The key as the toolkit names it: Esc, Enter, or a letter's upper-case code; 0 for others.
std::uint32_t KeyOf(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Escape: return kKeyEscape;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kKeyReturn;
  }
  // Qt's Key_A to Key_Z are consecutive, so Key_C maps to 'A' + 2, which is 'C'.
  if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) return static_cast<std::uint32_t>('A' + (event.key() - Qt::Key_A));
  return 0;
}

// The innermost scrolling layout at `point`.
Container* ScrollerAt(Control* root, Point point) {
  // Walks from the deepest control under the point up through its parents. A null root, or no
  // control at the point, gives nullptr.
  for (Control* control = root ? root->FindControlAt(point) : nullptr; control != nullptr; control = control->parent()) {
    auto* container = dynamic_cast<Container*>(control);
    if (container != nullptr && container->scrollable()) return container;
  }
  return nullptr;
}

// A link as the browser gets it: a web address, "www.…" taken for http; empty for a link of
// another kind (a local file, a program's scheme) in a text that came from the network.
std::optional<QUrl> WebAddressOf(const std::string& link) {
  QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  if (url.isValid() && url.scheme().isEmpty()) url = QUrl("http://" + QString::fromStdString(link), QUrl::StrictMode);
  // Anything still invalid, or with any other scheme (file, mailto), is logged and refused.
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
    LOG_W("a link that is no web address was not opened: %s", link.c_str());
    return std::nullopt;
  }
  return url;
}

}  // namespace

// The widget that is the window. It holds the pointer state between events and the overlays keyed
// by control, and it calls into the delegate for layout, clicks, keys and painting.
class QtWindow::Surface : public QWidget {
 public:
  Surface(const NativeWindowSpec& spec, NativeWindowDelegate& delegate, const OverlayFactories& overlays,
          UrlOpener open_url)
      : QWidget(nullptr, FlagsOf(spec)),
        delegate_(delegate),
        open_url_(std::move(open_url)),
        handle_(spec.handle),
        caption_height_(spec.caption_height),
        pictures_([&delegate](std::string_view path) { return delegate.ReadSkinFile(path); }),
        factories_(overlays) {
    setWindowTitle(QString::fromStdString(spec.title));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(spec.size.width, spec.size.height);
    // Only an owner that is itself a QtWindow gets linked. Any other owner changes only the window
    // flags.
    if (auto* owner = dynamic_cast<QtWindow*>(spec.owner)) {
      winId();  // makes the native window, so it can stand above its owner's
      // The owner's native window is forced as well, so its windowHandle() is not null on the next
      // line.
      owner->widget()->winId();
      windowHandle()->setTransientParent(owner->widget()->windowHandle());
    }
  }

 // Built anew for each factory call. Its skin reader reaches the files through the delegate at
 // call time.
 OverlayContext Context() {
    return OverlayContext{this, handle_, [this](std::string_view path) { return delegate_.ReadSkinFile(path); },
                          &delegate_.fonts()};
  }

  // Soon, once: the tree may be in the middle of a change when it asks.
  void ScheduleOverlaySync() {
    // If a sync is already pending or there are no factories, nothing happens, so many calls
    // before the timer fires cost a single sync.
    if (sync_pending_ || factories_.empty()) return;
    sync_pending_ = true;
    // With this as the context object, Qt drops the call if the Surface is destroyed first.
    QTimer::singleShot(0, this, [this] {
      sync_pending_ = false;
      SyncOverlays();
    });
  }

  // Gives every control of an overlay kind its widget, placed and shown as the control is, and
  // lets the widgets of controls that are gone go with them.
  void SyncOverlays() {
    // Collects the controls that get an overlay in this pass; entries of overlays_ missing from it
    // are erased at the end, which destroys their widgets.
    std::set<const Control*> present;
    if (Control* root = delegate_.LaidOutRoot()) {
      VisitTree(*root, [&](Control& control) {
        auto factory = factories_.find(control.kind());
        if (factory == factories_.end()) return;
        // operator[] creates an empty Placed for a new control, and the next check fills it.
        Placed& placed = overlays_[&control];
        // A kind mismatch means the address now belongs to another control, so the old overlay is
        // replaced.
        if (!placed.overlay || placed.kind != control.kind()) {
          placed = Placed{std::string(control.kind()), factory->second(control, Context())};
        }
        // A factory may return nullptr (MakeWebView does for a control that is no WebBrowser). The
        // empty entry then stays out of present and is erased below.
        if (!placed.overlay) return;
        present.insert(&control);
        placed.overlay->Sync(control);
        const Rect& r = control.rect();
        QWidget* widget = placed.overlay->widget();
        widget->setGeometry(r.left, r.top, r.width(), r.height());
        // An empty rectangle hides the widget even while the control is shown.
        widget->setVisible(control.IsShown() && !r.empty());
      });
    }
    // With no laid-out root, present stays empty and every overlay is destroyed.
    std::erase_if(overlays_, [&](const auto& entry) { return !present.contains(entry.first); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The whole area is filled first because WA_OpaquePaintEvent stops Qt from clearing it.
    painter.fillRect(QWidget::rect(), QColor(0xF4, 0xF7, 0xFB));
    Control* root = delegate_.LaidOutRoot();
    if (root == nullptr) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A control counts as overlaid only while its entry holds an overlay of the control's current
    // kind. PaintTree receives this as a predicate.
    auto overlaid = [this](const Control& control) {
      auto placed = overlays_.find(&control);
      return placed != overlays_.end() && placed->second.overlay && placed->second.kind == control.kind();
    };
    PaintContext context{delegate_.fonts(), pictures_, PointerState{hot_, pushed_}, devicePixelRatioF(), overlaid};
    PaintTree(painter, *root, context);
  }

  void resizeEvent(QResizeEvent*) override { ScheduleOverlaySync(); }

  void showEvent(QShowEvent*) override {
    ScheduleOverlaySync();
    // As a window system would: the first paint comes from the loop, never from inside Qt's
    // paint event, so the window's own work never runs while Qt paints.
    NativeWindowDelegate* delegate = &delegate_;
    // The task runs on a later turn of the loop through the window handle and captures only the
    // delegate.
    handle_.PostTask([delegate] { delegate->OnPaint(); });
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const Point point = ToPoint(event->position());
    pushed_ = delegate_.ClickTargetAt(point);
    pushed_link_ = LinkAt(point);
    // A press drags the window only when it hits neither a click target nor a link and lies above
    // caption_height_. For example, y = 12 with a caption height of 30 starts a move.
    if (pushed_ == nullptr && !pushed_link_ && point.y < caption_height_ && windowHandle() != nullptr) {
      windowHandle()->startSystemMove();
    }
    update();
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const Point point = ToPoint(event->position());
    // Both pushed values are cleared before the delegate is called, so nothing it triggers sees
    // the old press.
    const Control* pushed = std::exchange(pushed_, nullptr);
    const std::optional<std::string> pushed_link = std::exchange(pushed_link_, std::nullopt);
    const std::optional<std::string> link = LinkAt(point);
    // A link in a label that takes clicks (a button's text) is a click of the label too.
    if (pushed != nullptr && delegate_.ClickTargetAt(point) == pushed) delegate_.OnClick(point);
    // A link opens only when press and release fall on the same link.
    if (link && link == pushed_link) OpenLink(*link, event->globalPosition().toPoint());
    update();
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    const Point point = ToPoint(event->position());
    const Control* hot = delegate_.ClickTargetAt(point);
    // Repaints only when the hot control changes, not on every move.
    if (hot != hot_) {
      hot_ = hot;
      update();
    }
    // The cursor is set only when over_link_ flips, so moves within one link leave it alone.
    if (const bool over_link = LinkAt(point).has_value(); over_link != over_link_) {
      over_link_ = over_link;
      setCursor(over_link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    delegate_.OnPointerMove(point);
  }

  void leaveEvent(QEvent*) override {
    hot_ = nullptr;
    // nullopt tells the delegate that the pointer has left the window.
    delegate_.OnPointerMove(std::nullopt);
    update();
  }

  void wheelEvent(QWheelEvent* event) override {
    Container* scroller = ScrollerAt(delegate_.LaidOutRoot(), ToPoint(event->position()));
    if (scroller == nullptr) return;
    // angleDelta is 120 per wheel notch. One notch away from the user gives 120 / 120 * 40 = 40,
    // so scroll_pos drops by 40. Integer division counts only whole notches: a delta of 60 gives
    // 0.
    scroller->SetScrollPos(scroller->scroll_pos() - event->angleDelta().y() / 120 * 40);
    update();
  }

  void keyPressEvent(QKeyEvent* event) override {
    const std::uint32_t key = KeyOf(*event);
    // Keys that KeyOf does not name go to QWidget's default handling.
    if (key == 0) return QWidget::keyPressEvent(event);
    // Alt is the only modifier passed on.
    delegate_.OnKeyDown(KeyEvent{key, (event->modifiers() & Qt::AltModifier) != 0});
    update();
  }

  void closeEvent(QCloseEvent* event) override {
    event->ignore();  // the window decides how it closes
    delegate_.OnCloseRequest();
  }

  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(event);
      Control* root = delegate_.LaidOutRoot();
      // Walks from the control under the pointer up through its parents. The first control that
      // yields a tip, either its own tooltip or, for a Label, its cut text, is shown.
      for (Control* control = root ? root->FindControlAt(ToPoint(help->pos())) : nullptr; control != nullptr;
           control = control->parent()) {
        std::optional<std::string> tip;
        if (!control->tooltip().empty()) {
          tip = control->tooltip();
        } else if (const auto* label = dynamic_cast<const Label*>(control)) {
          tip = CutText(*label, delegate_.fonts());  // a text its box cuts shows whole
        }
        if (tip) {
          QToolTip::showText(help->globalPos(), QString::fromStdString(*tip), this);
          return true;
        }
      }
      // No control gave a tip, so any tip on screen is hidden. Returning true keeps QWidget from
      // handling the tooltip event itself.
      QToolTip::hideText();
      event->ignore();
      return true;
    }
    return QWidget::event(event);
  }

 private:
  struct Placed {
    std::string kind;  // a control made anew at a freed address may be of another kind
    std::unique_ptr<ControlOverlay> overlay;
  };

  void OpenLink(const std::string& link, const QPoint& at) {
    const std::optional<QUrl> url = WebAddressOf(link);
    if (!url) return;
    const std::string address = url->toString(QUrl::FullyEncoded).toStdString();
    // If open_url_ is empty or returns false, a tip at the click shows the message and the
    // readable address.
    if (open_url_ && open_url_(address)) return;
    QToolTip::showText(at, QString::fromUtf8(kNoBrowser) + "\n" + url->toString(), this);
  }

  // The link of the rich-text label under `point`.
  std::optional<std::string> LinkAt(Point point) {
    Control* root = delegate_.LaidOutRoot();
    // Only a Label directly under the point is checked, not its parents.
    const auto* label = dynamic_cast<const Label*>(root != nullptr ? root->FindControlAt(point) : nullptr);
    return label != nullptr ? qt::LinkAt(*label, point, delegate_.fonts()) : std::nullopt;
  }

  NativeWindowDelegate& delegate_;
  UrlOpener open_url_;
  loop::WindowHandle handle_;
  int caption_height_ = 0;
  SkinPictures pictures_;
  const OverlayFactories& factories_;
  std::map<const Control*, Placed> overlays_;  // keys compared, never followed
  bool sync_pending_ = false;
  // Compared, never followed: a control may be gone by the next event.
  const Control* hot_ = nullptr;
  const Control* pushed_ = nullptr;
  std::optional<std::string> pushed_link_;
  bool over_link_ = false;
};

QtWindow::QtWindow(const NativeWindowSpec& spec, NativeWindowDelegate& delegate, const OverlayFactories& overlays,
                   UrlOpener open_url)
    : surface_(std::make_unique<Surface>(spec, delegate, overlays, std::move(open_url))) {}

QtWindow::~QtWindow() = default;

QWidget* QtWindow::widget() const { return surface_.get(); }

// kShow clears the WA_ShowWithoutActivating flag that kShowNoActivate may have set, so the flag
// does not carry over to a later show.
void QtWindow::Show(ShowCommand command) {
  switch (command) {
    case ShowCommand::kHide:
      surface_->hide();
      break;
    case ShowCommand::kShow:
      surface_->setAttribute(Qt::WA_ShowWithoutActivating, false);
      surface_->showNormal();
      surface_->raise();
      surface_->activateWindow();
      break;
    case ShowCommand::kShowNoActivate:
      surface_->setAttribute(Qt::WA_ShowWithoutActivating, true);
      surface_->show();
      break;
    case ShowCommand::kMinimize:
      surface_->showMinimized();
      break;
    case ShowCommand::kMaximize:
      surface_->showMaximized();
      break;
    case ShowCommand::kRestore:
      surface_->showNormal();
      surface_->activateWindow();
      break;
  }
}

bool QtWindow::visible() const { return surface_->isVisible(); }
bool QtWindow::active() const { return surface_->isActiveWindow(); }

WindowState QtWindow::state() const {
  if (surface_->isMinimized()) return WindowState::kMinimized;
  if (surface_->isMaximized()) return WindowState::kMaximized;
  return WindowState::kNormal;
}

void QtWindow::Enable(bool enabled) { surface_->setEnabled(enabled); }
bool QtWindow::enabled() const { return surface_->isEnabled(); }

Rect QtWindow::rect() const {
  const QRect g = surface_->geometry();
  // Qt gives a width and a height, and Rect takes a right and a bottom edge. A 300x200 window at
  // (10, 20) becomes right 310, bottom 220.
  return Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void QtWindow::Move(const Rect& rect) { surface_->setGeometry(rect.left, rect.top, rect.width(), rect.height()); }

std::string QtWindow::PicturePng(const Rect& area) const {
  // An empty area returns no bytes without grabbing anything.
  if (area.empty()) return {};
  return PixmapPng(surface_->grab(QRect(area.left, area.top, area.width(), area.height())));
}

std::string PixmapPng(const QPixmap& picture) {
  if (picture.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A failed encode also gives empty bytes, the same as a null picture.
  if (!picture.save(&buffer, "PNG")) return {};
  return bytes.toStdString();
}

void QtWindow::Invalidate() {
  surface_->update();
  // Repaints and schedules an overlay sync, because controls may have been added, removed or
  // moved.
  surface_->ScheduleOverlaySync();
}

}  // namespace uikit::qt

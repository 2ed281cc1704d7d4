/*
 * Captures the program's windows as PNG bytes: a single window through its Qt widget, or the
 * dialog in front of all others. The dialog search collects visible top-level widgets that look
 * like dialogs. It drops any that another open one stands on as its transient parent. Among those
 * left it prefers the active modal widget, otherwise the last. Both paths grab through
 * widget.grab() and PixmapPng, and an empty encoding becomes no result.
 */
#include "uikit/qt/window_grab.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

#include "uikit/qt/qt_window.h"

namespace uikit::qt {

namespace {

// An empty PNG counts as no picture, so callers get nullopt rather than empty bytes.
std::optional<std::string> PngOf(QWidget& widget) {
  std::string png = PixmapPng(widget.grab());
  if (png.empty()) return std::nullopt;
  return png;
}

// Keeps only ASCII letters, digits, '-' and '_' of the UTF-8 title: "Log in: 2" becomes "Login2".
// A title with none of these falls back to "dialog".
std::string FileSafe(const QString& title) {
  std::string name;
  for (const char c : title.toStdString()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (plain) name += c;
  }
  return name.empty() ? "dialog" : name;
}

// The toolkit's dialogs are tool windows (no taskbar button); a message box is a QDialog,
// made a sheet when it is modal to its owner.
bool IsDialog(const QWidget& widget) {
  const Qt::WindowType type = widget.windowType();
  return qobject_cast<const QDialog*>(&widget) != nullptr || type == Qt::Dialog || type == Qt::Tool || type == Qt::Sheet;
}

// True when upper's native window is transient for lower's. It is false whenever either widget has
// no native window yet.
bool StandsOn(const QWidget& upper, const QWidget& lower) {
  const QWindow* window = upper.windowHandle();
  return window != nullptr && lower.windowHandle() != nullptr && window->transientParent() == lower.windowHandle();
}

}  // namespace

std::optional<std::string> GrabWindowPng(const WindowImplBase& window) {
  auto* native = dynamic_cast<QtWindow*>(window.native());
  if (native == nullptr) return std::nullopt;
  return PngOf(*native->widget());
}

std::optional<GrabbedDialog> GrabFrontDialog() {
  std::vector<QWidget*> open;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && IsDialog(*widget)) open.push_back(widget);
  }
  std::vector<QWidget*> front;
  for (QWidget* dialog : open) {
    // A dialog is covered when some other open dialog stands on it; only uncovered dialogs remain
    // candidates.
    const bool covered = std::any_of(open.begin(), open.end(), [&](QWidget* other) { return StandsOn(*other, *dialog); });
    if (!covered) front.push_back(dialog);
  }
  if (front.empty()) return std::nullopt;
  // A message box is modal to its owner: nothing else takes input while it is open.
  QWidget* modal = QApplication::activeModalWidget();
  // The modal widget wins only if it is itself an uncovered candidate; otherwise the last
  // candidate in topLevelWidgets() order is taken.
  QWidget* chosen = std::find(front.begin(), front.end(), modal) != front.end() ? modal : front.back();
  std::optional<std::string> png = PngOf(*chosen);
  if (!png) return std::nullopt;
  const bool box = qobject_cast<QMessageBox*>(chosen) != nullptr;
  return GrabbedDialog{box ? "messagebox" : FileSafe(chosen->windowTitle()), std::move(*png)};
}

}  // namespace uikit::qt

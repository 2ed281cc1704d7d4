#pragma once
// The toolkit on a real screen: Qt windows, message boxes, the work area of the primary
// screen and the system tray, all driven by the message loop it is given (a QtLoop for the
// product). Needs the QApplication of the window thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/backend.h"
#include "uikit/qt/control_overlay.h"
#include "uikit/qt/web_view.h"

namespace uikit::qt {

class QtWords;

class QtBackend : public Backend {
 public:
  // `read_skin` gives the tray its picture by the skin path the icon names.
  using SkinReader = std::function<std::optional<std::string>(std::string_view path)>;
  QtBackend(loop::MessageLoop& loop, SkinReader read_skin);
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  loop::MessageLoop& loop() override { return loop_; }
  std::unique_ptr<NativeWindow> CreateNativeWindow(const NativeWindowSpec& spec, NativeWindowDelegate& delegate) override;
  Rect WorkArea() const override;
  int ShowMessageBox(NativeWindow* owner, const MessageBoxSpec& spec) override;
  // Null, with a W line in the log, when the desktop has no system tray.
  std::unique_ptr<TrayIcon> AddTrayIcon(const TrayIconSpec& spec) override;

  // Every top-level window, message boxes included, wears these skin pictures (one per size)
  // as its icon, which a taskbar or window switcher shows; a W line when none decodes.
  void SetWindowIcon(const std::vector<std::string>& pictures);

  // Controls of `kind` get an overlay widget from `factory`, in every window.
  void SetOverlay(std::string kind, OverlayFactory factory) { overlays_.insert_or_assign(std::move(kind), std::move(factory)); }
  // How web views get http pages (the program's HTTP client); web views made later use it.
  void SetPageFetcher(PageFetcher fetcher) { page_fetcher_ = std::move(fetcher); }
  // How links and pages reach the desktop's browser (the desktop's own way unless a test
  // stands in); windows made later use it.
  void SetUrlOpener(UrlOpener open_url) { open_url_ = std::move(open_url); }

 private:
  loop::MessageLoop& loop_;
  SkinReader read_skin_;
  OverlayFactories overlays_;
  PageFetcher page_fetcher_;
  UrlOpener open_url_ = OpenWithDesktop;
  std::unique_ptr<QtWords> words_;
};

}  // namespace uikit::qt

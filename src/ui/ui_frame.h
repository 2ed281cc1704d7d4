#pragma once
// The client's main window. It builds its controls and pages when the window is built, hands
// the client's work to its session at the first paint (after registration), then lives hidden
// in the tray: clicks and keys become requests to the session, and the session's events are
// drawn by the page they concern. Everything here runs on the window thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session/client_session.h"
#include "ui/frame_controls.h"
#include "ui/frame_services.h"
#include "ui/history_window.h"
#include "ui/report_page.h"
#include "ui/run_page.h"
#include "ui/trace_page.h"
#include "ui/tray.h"
#include "uikit/window_impl_base.h"

namespace ui {

class UIFrame : public uikit::WindowImplBase, private session::SessionObserver {
 public:
  static constexpr const char* kTitle = "星岚校园感知";
  static constexpr std::uint32_t kStyle = 0x10CE0000;

  UIFrame(uikit::Toolkit& toolkit, FrameServices services);
  ~UIFrame() override;  // the tray icon goes with the window

  // The toolkit's slots.
  std::string GetWindowClassName() const override { return "zelclient"; }
  void InitControls() override;
  void OnWindowInit() override;
  void OnControlClick(const std::string& name, uikit::Control& sender) override;
  void Notify(const uikit::Notification& notification) override;
  std::string GetSkinFolder() const override { return "skin\\"; }
  std::string GetSkinFile() const override { return "frame.xml"; }
  int GetResourceId() const override { return 102; }
  std::intptr_t OnWindowMessage(const loop::Message& message, bool& handled) override;
  // The window system's close box hides the window, as the close button does: only the tray's
  // exit ends the client.
  void OnCloseRequest() override { HideToTray(); }

  // Brings the window back and to the front, as the tray's "显示" does (a second start asks
  // for this).
  void ShowFromTray();
  // Out of sight: into the tray, or onto the task bar when the desktop has no tray.
  void HideToTray();
  // The history window, opened anew, or brought to the front with fresh figures when it is open.
  void ShowHistory();
  HistoryWindow* history_window() const { return history_window_.get(); }
  bool hidden() const { return !session_.state().window_shown; }
  bool has_tray_icon() const { return tray_ != nullptr && tray_->present(); }

  const session::ClientSession& session() const { return session_; }
  const FrameServices& services() const { return services_; }
  // The required controls the skin lacked, reported at start.
  const std::vector<std::string>& missing_controls() const { return missing_controls_; }

 private:
  // The session's side.
  void OnSessionEvent(const session::SessionEvent& event) override;
  bool Confirm(session::Question question) override;

  // Page routing.
  void FollowPage();
  void ShowReportPage();
  void ShowAppPage();
  void ShowSelfTestPage();
  void ShowWebPage();

  // Clicks and keys (frame_clicks.cpp).
  bool FilterKeys(const uikit::KeyEvent& key);
  void OnTestButton();
  void StartMainTest(session::TestMode mode);
  void StartSelfChosenList();
  void StartTrace();
  void OpenGroupHelp(const std::string& gid);
  void OpenMeasurementTerminal();

  // The account panel (frame_account.cpp).
  void ShowAccountInfo(const config::AccountAnswer& answer);
  void TellNewerVersion(const std::string& version);
  void EditAccountInfo();
  void OnTrayAction(Tray::Action action);

  FrameServices services_;
  session::ClientSession session_;
  FrameControls controls_;
  std::unique_ptr<ReportPage> report_page_;
  std::unique_ptr<RunPage> run_page_;
  std::unique_ptr<TracePage> trace_page_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<HistoryWindow> history_window_;
  std::vector<std::string> missing_controls_;
};

}  // namespace ui

/*
 * Builds the main window, routes its messages and switches its pages. The session is built from
 * the stored services and told of events through this window as its observer. InitControls makes
 * the tray, controls and three pages and reports controls the skin lacks. OnWindowInit then
 * settles the configuration, hides the window and starts the session. Tray mouse messages and menu
 * commands become Tray Actions for OnTrayAction. Session events go to every page and then to the
 * frame's own handlers. SelectPage changes pages, and FollowPage brings the tab highlight and the
 * side panel in line with the page shown.
 */
#include "ui/ui_frame.h"

#include <cstdio>

#include "history/history_store.h"
#include "uikit/message_box.h"
#include "uikit/window_messages.h"
#include "util/simple_log.h"
#include "util/system_facts.h"

namespace ui {

namespace {

// The session removes the configuration that the registration writes.
session::SessionServices SessionServicesOf(const FrameServices& services) {
  // Takes what the frame's services give the session, then sets the config path from the
  // registration's, so both use the same file.
  session::SessionServices session = services;
  session.config_path = services.registration.config_path;
  return session;
}

}  // namespace

UIFrame::UIFrame(uikit::Toolkit& toolkit, FrameServices services)
    : WindowImplBase(toolkit),
      services_(std::move(services)),
      session_(toolkit.loop(), SessionServicesOf(services_), *this) {
  InstallKeyFilter([this](const uikit::KeyEvent& key) { return FilterKeys(key); });
}

UIFrame::~UIFrame() = default;

void UIFrame::InitControls() {
  // Autorun registration is optional and runs only when a function is given.
  if (services_.register_autorun) services_.register_autorun();
  tray_ = std::make_unique<Tray>(toolkit(), handle());
  controls_ = FindFrameControls(*this, missing_controls_);
  report_page_ = std::make_unique<ReportPage>(*this, missing_controls_);
  run_page_ = std::make_unique<RunPage>(*this, controls_.pages, missing_controls_);
  trace_page_ = std::make_unique<TracePage>(*this, controls_.pages, missing_controls_);
  // Each missing name goes to the log and to stderr, and start-up carries on with that control
  // null.
  for (const auto& name : missing_controls_) {
    LOG_E("the skin has no control \"" + name + "\" that the main window needs");
    std::fprintf(stderr, "zel: the skin has no control \"%s\" that the main window needs\n", name.c_str());
  }
  SetText(controls_.version, util::VersionText());
  SetVisible(controls_.bt_use, false);
  SetVisible(controls_.check_version, false);
  ShowReportPage();
}

void UIFrame::OnWindowInit() {
  config::ClientConfig config;
  // When the outcome is kQuit, the window is neither hidden nor is the session started.
  if (EnsureConfiguration(*this, config, services_.registration) == ConfigurationOutcome::kQuit) return;
  SetText(controls_.account, "<f 3>用户标识:" + config.account_uid + "<n> </f>");
  // Hiding before Start means the session begins with window_shown false.
  HideToTray();
  session_.Start(std::move(config));
}

std::intptr_t UIFrame::OnWindowMessage(const loop::Message& message, bool& handled) {
  if (message.id == kMsgTray) {
    // With no tray every tray message maps to kNone and does nothing.
    const Tray::Action action = tray_ ? tray_->OnMouse(message.l) : Tray::Action::kNone;
    OnTrayAction(action);
    if (action == Tray::Action::kShowWindow) session_.LogUserAction("click", "&type=showwindow");
  } else if (message.id == uikit::kMsgCommand) {
    OnTrayAction(Tray::OnCommand(static_cast<std::uint32_t>(message.w)));
  }
  // Leaving handled false lets the base class process the same message too.
  handled = false;
  return 0;
}

void UIFrame::OnTrayAction(Tray::Action action) {
  if (action == Tray::Action::kExit) {
    Close(uikit::kIdOk);
  } else if (action == Tray::Action::kShowWindow) {
    ShowFromTray();
  } else if (action == Tray::Action::kShowHistory) {
    ShowHistory();
  }
}

// Every page is given every event and draws only its own; the frame then handles the account,
// version and upload events.
void UIFrame::OnSessionEvent(const session::SessionEvent& event) {
  if (report_page_) report_page_->Draw(event);
  if (run_page_) run_page_->Draw(event);
  if (trace_page_) trace_page_->Draw(event);
  if (const auto* account = std::get_if<session::event::AccountInfo>(&event)) {
    ShowAccountInfo(account->answer);
  } else if (const auto* offer = std::get_if<session::event::NewerVersionOffered>(&event)) {
    TellNewerVersion(offer->version);
  } else if (const auto* waiting = std::get_if<session::event::UploadsWaiting>(&event)) {
    if (tray_) {
      tray_->SetTipLine(Tray::TipLine::kUploadsWaiting,
                        waiting->results > 0 ? std::to_string(waiting->results) + "个测试结果等待上传" : "");
    }
  }
}

void UIFrame::TellNewerVersion(const std::string& version) {
  const std::string text = "新版本 " + version + " 已发布，请用系统的软件包管理器升级。";
  // A shown window gets a message box and a hidden one a tooltip line; hidden with no tray, the
  // offer is not shown.
  if (session_.state().window_shown) {
    uikit::MessageBox(*this, text, "提示信息", uikit::kMbOk | uikit::kMbIconInformation);
  } else if (tray_) {
    tray_->SetTipLine(Tray::TipLine::kNewerVersion, text);
  }
}

bool UIFrame::Confirm(session::Question question) {
  // Every question other than kDownloadUpdate gets the downloaded-update text.
  const char* text = question == session::Question::kDownloadUpdate ? "检测到新版本，是否升级？"
                                                                     : "已下载完最新版本，是否马上升级？";
  // Only OK counts as yes.
  return uikit::MessageBox(*this, text, "提示信息", uikit::kMbOkCancel | uikit::kMbIconQuestion) == uikit::kIdOk;
}

void UIFrame::Notify(const uikit::Notification& notification) {
  WindowImplBase::Notify(notification);
  if (notification.sender == nullptr) return;
  if (notification.type == "tabselect" && notification.sender == controls_.pages) {
    FollowPage();
  } else if (auto* tab = dynamic_cast<uikit::Option*>(notification.sender);
             notification.type == "selectchanged" && tab != nullptr && tab->selected() &&
             (tab == controls_.op_report || tab == controls_.op_app || tab == controls_.op_self)) {
    FollowPage();  // a refused click on a tab leaves the highlight where the page is
  }
}

// Whoever chose the page (a click, the count-down, a pushed list, a run's end), the tab that
// names it and the side panel follow it.
void UIFrame::FollowPage() {
  if (controls_.pages == nullptr) return;
  const int page = controls_.pages->selected_index();
  // Selects the tab only when it is not selected yet.
  if (uikit::Option* tab = TabOf(controls_, page); tab != nullptr && !tab->selected()) tab->SetSelected(true);
  const SidePanel panel = SidePanelOf(page);
  SetVisible(controls_.result, panel.result);
  SetVisible(controls_.tips, panel.tips);
  SetVisible(controls_.use, panel.use);
}

void UIFrame::ShowReportPage() { SelectPage(controls_.pages, kReportPage); }

void UIFrame::ShowAppPage() {
  const session::SessionState& state = session_.state();
  // While loading, the app tab shows the web-test page instead.
  if (state.load_state == session::LoadState::kLoading) {
    SelectPage(controls_.pages, kWebTestPage);
    return;
  }
  // A test under way shows the run page in place of the app list.
  SelectPage(controls_.pages, state.test_mode != session::TestMode::kIdle ? kRunPage : kAppPage);
}

void UIFrame::ShowSelfTestPage() { SelectPage(controls_.pages, kSelfPage); }

void UIFrame::ShowWebPage() {
  SelectPage(controls_.pages, kWebPage);  // the skin has no such page; the page stays
  SetVisible(controls_.tips, false);
  SetVisible(controls_.use, true);
  SetVisible(controls_.result, false);
}

void UIFrame::ShowFromTray() {
  ShowWindow(true, true);
  session_.SetWindowShown(true);
}

void UIFrame::ShowHistory() {
  // An open history window is reused: Show with its current span reloads the figures.
  if (history_window_ && !history_window_->closed()) {
    history_window_->Show(history_window_->span());
    history_window_->ShowWindow(true, true);
    return;
  }
  // No history folder gives an empty file path.
  const std::string file =
      services_.history_dir.empty() ? std::string() : services_.history_dir + "/" + history::kStoreFileName;
  // The account uid is read through the lambda at each use, so a later configuration is seen; the
  // lambda holds this frame, which owns the history window.
  ReportSources report{services_.log_dir, [this] { return session_.config().account_uid; }, services_.list_adapters,
                       services_.download_folder};
  history_window_ = std::make_unique<HistoryWindow>(toolkit(), file, services_.wall_clock, std::move(report));
  if (!history_window_->Create(nullptr, "历史记录", HistoryWindow::kStyle, HistoryWindow::kExStyle)) {
    // A window that could not be created is dropped, so the next call tries again.
    history_window_.reset();
    return;
  }
  history_window_->CenterWindow();
  history_window_->ShowWindow(true, true);
}

void UIFrame::HideToTray() {
  if (has_tray_icon()) {
    ShowWindow(false, false);
  } else {
    Minimize();  // without a tray a hidden window could only come back through a second start
  }
  // The session learns the window is hidden in both cases.
  session_.SetWindowShown(false);
}

}  // namespace ui

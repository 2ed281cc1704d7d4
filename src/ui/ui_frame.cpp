#include "ui/ui_frame.h"

#include <cstdio>

#include "config/user_action.h"
#include "network/endpoints.h"
#include "network/http_client.h"
#include "util/paths.h"
#include "util/signed_package.h"
#include "util/simple_log.h"
#include "util/system_facts.h"
#include "util/uuid.h"

namespace ui {

namespace {

enum Page { kReportPage = 0, kAppPage = 1, kSelfPage = 2, kRunPage = 3, kTracePage = 4, kWebTestPage = 6, kWebPage = 7 };

void SelectPage(uikit::TabLayout* pages, int index) {
  if (pages != nullptr) pages->SelectItem(index);
}

}  // namespace

UIFrame::UIFrame(uikit::Toolkit& toolkit, FrameServices services)
    : WindowImplBase(toolkit), services_(std::move(services)), random_(std::random_device{}()) {
  InstallKeyFilter([this](const uikit::KeyEvent& key) { return FilterKeys(key); });
}

UIFrame::~UIFrame() {
  RemoveTrayIcon();
  realtime_.Stop();
}

void UIFrame::InitControls() {
  state_.test_mode = TestMode::kIdle;
  state_.load_state = LoadState::kNothing;
  if (services_.register_autorun) services_.register_autorun();
  AddTrayIcon();
  controls_ = FindFrameControls(*this, missing_controls_);
  for (const auto& name : missing_controls_) {
    LOG_E("the skin has no control \"" + name + "\" that the main window needs");
    std::fprintf(stderr, "zel: the skin has no control \"%s\" that the main window needs\n", name.c_str());
  }
  SetText(controls_.version, util::VersionText());
  SetVisible(controls_.result, false);
  SetVisible(controls_.tips, false);
  SetVisible(controls_.use, true);
  SetVisible(controls_.bt_use, false);
  SetVisible(controls_.check_version, false);
  if (controls_.ie != nullptr) controls_.ie->Navigate("about:blank");
  state_.manual_busy = false;
  state_.auto_busy = false;
  ShowReportPage();
}

void UIFrame::OnWindowInit() {
  if (EnsureConfiguration(*this, config_, services_.registration) == ConfigurationOutcome::kQuit) return;
  tasks::ApplyIntervalFloor(config_);
  const std::string& uid = config_.account_uid;
  SetText(controls_.account, "<f 3>用户标识:" + uid + "<n> </f>");
  const util::Deployment& deployment = services_.deployment;
  realtime_ = network::StartRealtimeChannel("zel://" + deployment.realtime_host + ":" + deployment.realtime_port, uid,
                                            kMsgRealtime, handle(), services_.realtime,
                                            services_.realtime_lines);
  if (!services_.update_package.empty()) {
    network::RemoveUnfinishedDownloads(services_.update_package);
    network::RemoveUnfinishedDownloads(util::SignatureFileOf(services_.update_package));
  }
  network::AsyncHttpGet(config_.version_url, kMsgVersion, handle());
  network::AsyncHttpGet(network::endpoints::AccountQueryAtStart(config_.account_url, util::VersionText()), kMsgAccount,
                        handle());
  SetTimer(kTimerAccount, kAccountPeriod);
  SetTimer(kTimerVersion, kVersionPeriod);
  SetTimer(kTimerAd, std::chrono::seconds(config_.ad_firstinterval));
  SetTimer(kTimerTrafficMeter, kTrafficMeterPeriod);
  SetTimer(kTimerNetworkWatch, kNetworkWatchPeriod);
  if (config_.autotask) {
    state_.countdown = kCountdownAtStart;
    KillTimer(kTimerCountdown);
    SetTimer(kTimerCountdown, kCountdownTick);
  }
  HideToTray();
  StartSegmentTest();
}

void UIFrame::ShowReportPage() {
  SelectPage(controls_.pages, kReportPage);
  SetVisible(controls_.tips, false);
  SetVisible(controls_.use, true);
  SetVisible(controls_.result, true);
}

void UIFrame::ShowAppPage() {
  if (state_.load_state == LoadState::kLoading) {
    SelectPage(controls_.pages, kWebTestPage);
    return;
  }
  const bool testing = state_.test_mode != TestMode::kIdle;
  SelectPage(controls_.pages, testing ? kRunPage : kAppPage);
  SetVisible(controls_.tips, !testing);
  SetVisible(controls_.use, false);
  SetVisible(controls_.result, testing);
}

void UIFrame::ShowSelfTestPage() {
  SelectPage(controls_.pages, kSelfPage);
  SetVisible(controls_.tips, true);
  SetVisible(controls_.use, false);
  SetVisible(controls_.result, false);
}

void UIFrame::ShowWebPage() {
  SelectPage(controls_.pages, kWebPage);  // the skin has no such page; the page stays
  SetVisible(controls_.tips, false);
  SetVisible(controls_.use, true);
  SetVisible(controls_.result, false);
}

void UIFrame::StartTaskList(const std::string& url) {
  if (controls_.ie != nullptr) controls_.ie->Navigate("res://" + util::ExecutablePath() + "/loadingtask.html");
  SelectPage(controls_.pages, kWebTestPage);
  state_.load_state = LoadState::kLoading;
  SetText(controls_.autotips, "");
  if (controls_.vl_runtest != nullptr) controls_.vl_runtest->RemoveAll();
  SetVisible(controls_.bt_test, false);
  SetText(controls_.score, "");
  SetVisible(controls_.score, false);
  SetVisible(controls_.bt_segtest, false);
  network::AsyncHttpGet(url, kMsgTaskList, handle());
}

void UIFrame::StartSelfChosenList() {
  state_.test_mode = TestMode::kSelfChosenList;
  SetVisible(controls_.result, true);
  SetVisible(controls_.tips, false);
  SetVisible(controls_.use, false);
  state_.test_id = util::NewUuidText();
  state_.list_type = "download_diy";
  StartTaskList(config_.download_diy_url);
  state_.hop_addresses.clear();
  LogUserAction("click", "&type=diytest");
}

void UIFrame::LogUserAction(std::string_view action, std::string_view extra) {
  config::LogUserAction(services_.deployment, config_.account_uid, handle(), action, extra);
}

void UIFrame::ShowFromTray() {
  ShowWindow(true, true);
  state_.hidden = false;
}

void UIFrame::HideToTray() {
  if (tray_icon_ != nullptr) {
    ShowWindow(false, false);
  } else {
    Minimize();  // without a tray a hidden window could only come back through a second start
  }
  state_.hidden = true;
}

}  // namespace ui

// What a click on a named control does, and the keys the main window takes before the toolkit.
#include "config/user_action.h"
#include "network/endpoints.h"
#include "ui/ui_frame.h"
#include "uikit/message_box.h"
#include "util/command_line.h"
#include "util/simple_log.h"
#include "util/uuid.h"

namespace ui {

namespace {

constexpr const char* kCaption = "提示信息";
constexpr std::string_view kTaskCheckPrefix = "check_tid_";
constexpr std::string_view kHelpPrefix = "help_gid_";
constexpr std::uint32_t kKeyT = 'T';
constexpr std::uint32_t kKeyAltT = 132;

bool IsQuickPick(const std::string& name) {
  return name == "bt_163" || name == "bt_baidu" || name == "bt_sohu" || name == "bt_xunlei" || name == "bt_happy" ||
         name == "bt_sina";
}

}  // namespace

void UIFrame::OnControlClick(const std::string& name, uikit::Control& sender) {
  const bool idle = !state_.manual_busy && !state_.auto_busy;
  if (name == "closebtn") {
    HideToTray();
    LogUserAction("click", "&type=hidewindow");
  } else if (name == "bt_test") {
    OnTestButton(sender);
  } else if (name == "op_app" || name == "op_qoe") {
    if (state_.manual_busy) return;
    ShowAppPage();
    StartSelfChosenList();
  } else if (name == "op_report") {
    if (idle) ShowReportPage();
  } else if (name == "op_self") {
    if (idle) ShowSelfTestPage();
  } else if (name == "op_web") {
    ShowWebPage();
  } else if (name == "bt_use") {
    OpenWebPageDialog(network::endpoints::AdPage(services_.deployment));
  } else if (name == "bt_tracetest") {
    StartTraceTest();
  } else if (name == "bt_helpinfo" || name == "copyright") {
  } else if (name == "setaccount") {
    EditAccountInfo();
  } else if (name == "bt_segtest") {
    if (!idle) return;
    StartSegmentTest();
    ShowReportPage();
  } else if (name == "bt_main_simple") {
    StartMainTest(TestMode::kSimple, "download_simple", config_.download_simple_url, "&type=simpletest");
  } else if (name == "bt_main_advance") {
    StartMainTest(TestMode::kAdvanced, "download_advance", config_.download_advance_url, "&type=advancetest");
  } else if (name == "bt_main_diy") {
    StartSelfChosenList();
  } else if (name.starts_with(kTaskCheckPrefix)) {
    auto* box = dynamic_cast<uikit::Option*>(&sender);
    ToggleTaskSelection(name.substr(kTaskCheckPrefix.size()), box != nullptr && box->selected());
  } else if (name.starts_with(kHelpPrefix)) {
    OpenGroupHelp(name.substr(kHelpPrefix.size()));
  } else if (IsQuickPick(name)) {
    SetText(controls_.diyurl, sender.tooltip());
  } else {
    WindowImplBase::OnControlClick(name, sender);
  }
}

void UIFrame::OnTestButton(uikit::Control& sender) {
  if (sender.text() == "取 消") {
    state_.manual_busy = false;
    cancel_->Signal();
    SetText(controls_.result_tips, "测试已取消");
    SetVisible(controls_.bt_test, false);
    SetText(controls_.bt_test, "");
    uikit::MessageBox(*this, "操作已取消,请重新测试", kCaption, uikit::kMbOk | uikit::kMbIconInformation);
  } else if (state_.test_mode != TestMode::kSelfChosenList) {
    state_.test_mode = TestMode::kIdle;
    SetVisible(controls_.bt_test, false);
    if (controls_.pages != nullptr) controls_.pages->SelectItem(1);
    if (controls_.op_app != nullptr) controls_.op_app->SetSelected(true);
    SetText(controls_.result_tips, "");
    SetVisible(controls_.result, false);
    SetVisible(controls_.tips, true);
    if (config_.autotask) {
      state_.countdown = kCountdownAfterReturn;
      KillTimer(kTimerCountdown);
      SetTimer(kTimerCountdown, kCountdownTick);
    }
    StartSelfChosenList();
  } else if (state_.shown_list->any_task_selected) {
    SetText(controls_.bt_test, "取 消");
    state_.test_mode = TestMode::kSelfChosenRun;
    SetText(controls_.result_tips, "请等待60秒完成测试...");
    SetVisible(controls_.result_tips, true);
    state_.manual_busy = true;
    StartSelfChosenRun();
  } else {
    uikit::MessageBox(*this, "请选择至少一个任务", kCaption, uikit::kMbOk | uikit::kMbIconStop);
  }
}

void UIFrame::StartMainTest(TestMode mode, const char* list_type, const std::string& url, const char* report) {
  if (!services_.network_connected()) {
    uikit::MessageBox(*this, "网络未连接", kCaption, uikit::kMbOk | uikit::kMbIconStop);
    return;
  }
  state_.test_mode = mode;
  SetVisible(controls_.result, true);
  SetVisible(controls_.tips, false);
  SetVisible(controls_.use, false);
  state_.test_id = util::NewUuidText();
  state_.list_type = list_type;
  StartTaskList(url);
  LogUserAction("click", report);
}

bool UIFrame::FilterKeys(const uikit::KeyEvent& key) {
  if (key.key == uikit::kKeyEscape) return true;  // never closes the main window
  if (key.key == uikit::kKeyReturn && controls_.pages != nullptr && controls_.pages->selected_index() == 2) {
    StartTraceTest();
  } else if (key.alt && (key.key == kKeyT || key.key == kKeyAltT)) {
    OpenMeasurementTerminal();
  }
  return false;
}

void UIFrame::OpenMeasurementTerminal() {
  // netprobe's default report waits for Enter, so the terminal stays until the user has read it.
  const std::string terminal = util::FindProgram(services_.terminal, "", services_.search_path);
  if (terminal.empty()) {
    LOG_W("no terminal (%s) to open netprobe in", services_.terminal.c_str());
    return;
  }
  std::error_code error;
  util::ChildProcess child =
      util::ChildProcess::Spawn(terminal, {"-e", services_.executable_dir + "/netprobe"}, error);
  if (error) {
    LOG_W("cannot start %s: %s", terminal.c_str(), error.message().c_str());
    return;
  }
  util::ReapInBackground(std::move(child));
}

}  // namespace ui

// What a click on a named control does, and the keys the main window takes before the toolkit.
#include "network/endpoints.h"
#include "ui/ui_frame.h"
#include "ui/ui_question.h"
#include "uikit/message_box.h"
#include "util/command_line.h"
#include "util/simple_log.h"

namespace ui {

namespace {

constexpr const char* kCaption = "提示信息";
// The part of the name after this prefix is the task id given to ToggleTask; "check_tid_42"
// toggles task "42". kHelpPrefix works the same way for group ids.
constexpr std::string_view kTaskCheckPrefix = "check_tid_";
constexpr std::string_view kHelpPrefix = "help_gid_";
// With Alt held, either code opens the measurement terminal in FilterKeys.
constexpr std::uint32_t kKeyT = 'T';
constexpr std::uint32_t kKeyAltT = 132;

// The six quick-pick buttons. A click copies the button's tooltip into the diyurl edit.
bool IsQuickPick(const std::string& name) {
  return name == "bt_163" || name == "bt_baidu" || name == "bt_sohu" || name == "bt_xunlei" || name == "bt_happy" ||
         name == "bt_sina";
}

}  // namespace

// The first matching branch wins. Exact names are tested before the two prefixes, and any name
// left over goes to WindowImplBase.
void UIFrame::OnControlClick(const std::string& name, uikit::Control& sender) {
  // Computed once, before any branch. The report and self-test pages and the segment test open
  // only when neither a manual nor an automatic run is busy.
  const bool idle = !session_.manual_busy() && !session_.auto_busy();
  if (name == "closebtn") {
    HideToTray();
    session_.LogUserAction("click", "&type=hidewindow");
  } else if (name == "bt_test") {
    OnTestButton();
  } else if (name == "op_app" || name == "op_qoe") {
    // The application page refuses only during a manual run; an automatic run does not block it.
    if (session_.manual_busy()) return;
    ShowAppPage();
    StartSelfChosenList();
  } else if (name == "op_report") {
    if (idle) ShowReportPage();
  } else if (name == "op_self") {
    if (idle) ShowSelfTestPage();
  } else if (name == "op_web") {
    ShowWebPage();
  } else if (name == "bt_use") {
    OpenWebPageDialog(*this, network::endpoints::AdPage(services_.deployment));
  } else if (name == "bt_tracetest") {
    StartTrace();
  } else if (name == "bt_helpinfo" || name == "copyright") {
  } else if (name == "setaccount") {
    EditAccountInfo();
  } else if (name == "bt_history") {
    ShowHistory();
  } else if (name == "bt_segtest") {
    if (!idle) return;
    // The segment test is started first, then the report page is shown.
    session_.StartSegmentTest();
    ShowReportPage();
  } else if (name == "bt_main_simple") {
    StartMainTest(session::TestMode::kSimple);
  } else if (name == "bt_main_advance") {
    StartMainTest(session::TestMode::kAdvanced);
  } else if (name == "bt_main_diy") {
    StartSelfChosenList();
  } else if (name.starts_with(kTaskCheckPrefix)) {
    // A sender that is not an Option turns the task off, because the selected state passed is
    // false.
    auto* box = dynamic_cast<uikit::Option*>(&sender);
    session_.ToggleTask(name.substr(kTaskCheckPrefix.size()), box != nullptr && box->selected());
  } else if (name.starts_with(kHelpPrefix)) {
    OpenGroupHelp(name.substr(kHelpPrefix.size()));
  } else if (IsQuickPick(name)) {
    SetText(controls_.diyurl, sender.tooltip());
  } else {
    WindowImplBase::OnControlClick(name, sender);
  }
}

// One button with four roles, tried in order: cancel a cancellable run, return from a finished
// non-self-chosen run, start the self-chosen run, or warn that nothing is chosen. Without a run
// page the click does nothing.
void UIFrame::OnTestButton() {
  if (run_page_ == nullptr) return;
  if (run_page_->OffersCancel()) {
    session_.CancelShownRun();
    run_page_->ShowCancelled();
    uikit::MessageBox(*this, "操作已取消,请重新测试", kCaption, uikit::kMbOk | uikit::kMbIconInformation);
  } else if (session_.state().test_mode != session::TestMode::kSelfChosenList) {
    run_page_->ShowReturned();
    SelectPage(controls_.pages, kAppPage);
    session_.ReturnFromRun();  // the self-chosen list loads
  } else if (session_.StartSelfChosenRun()) {
    run_page_->ShowSelfChosenRun(*session_.state().shown_list);
  } else {
    uikit::MessageBox(*this, "请选择至少一个任务", kCaption, uikit::kMbOk | uikit::kMbIconStop);
  }
}

void UIFrame::StartMainTest(session::TestMode mode) {
  // A false result from the session is shown as a "network not connected" box; nothing else
  // changes.
  if (!session_.StartMainTest(mode)) {
    uikit::MessageBox(*this, "网络未连接", kCaption, uikit::kMbOk | uikit::kMbIconStop);
  }
}

void UIFrame::StartSelfChosenList() { session_.StartSelfChosenList(); }

void UIFrame::StartTrace() {
  // A skin without the edit passes an empty text, which the session judges like any other input.
  const std::string typed = controls_.diyurl != nullptr ? controls_.diyurl->text() : "";
  if (session_.StartTrace(typed) == session::TraceStart::kInvalidInput) {
    uikit::MessageBox(*this, "请输入有效的域名或IP进行诊断测试", "提示", uikit::kMbOk | uikit::kMbIconInformation);
  }
}

void UIFrame::OpenGroupHelp(const std::string& gid) {
  const tasks::SharedTaskList list = session_.state().shown_list;  // a dialog's loop may swap the list meanwhile
  // Each group whose gid matches opens its own dialog, one after another.
  for (const auto& group : list->groups) {
    if (group.gid == gid) OpenWebPageDialog(*this, group.help_url);
  }
}

bool UIFrame::FilterKeys(const uikit::KeyEvent& key) {
  // Only Escape is swallowed. Every other key returns false, so the toolkit still handles it after
  // the actions here.
  if (key.key == uikit::kKeyEscape) return true;  // never closes the main window
  // Return starts a trace only while the self-test page is selected.
  if (key.key == uikit::kKeyReturn && controls_.pages != nullptr && controls_.pages->selected_index() == kSelfPage) {
    StartTrace();
  } else if (key.alt && (key.key == kKeyT || key.key == kKeyAltT)) {
    OpenMeasurementTerminal();
  }
  return false;
}

void UIFrame::OpenMeasurementTerminal() {
  // netprobe's default report waits for Enter, so the terminal stays until the user has read it.
  const std::string terminal = util::FindProgram(services_.terminal, "", services_.search_path);
  // Without a terminal on the search path, the request is logged and dropped.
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
  // The child is handed off so the window does not wait for it to exit.
  util::ReapInBackground(std::move(child));
}

}  // namespace ui

// The window messages and timers of the main window: answers of the HTTP client, realtime
// lines, the end of a segment test, the tray, and the periodic work that lives in the window.
#include "network/endpoints.h"
#include "network/http_client.h"
#include "network/http_result_list.h"
#include "ui/ui_frame.h"
#include "uikit/window_messages.h"
#include "util/system_facts.h"
#include "util/uuid.h"

namespace ui {

// Dispatches each message id to its handler. `handled` is always set to false, so the toolkit
// processes every message too, including those handled here.
std::intptr_t UIFrame::OnWindowMessage(const loop::Message& message, bool& handled) {
  switch (message.id) {
    case kMsgTray:
      OnTrayMessage(message.l);
      break;
    case uikit::kMsgCommand:
      // Tray menu commands arrive as a command message with the command id in `w`.
      OnTrayCommand(static_cast<std::uint32_t>(message.w));
      break;
    case uikit::kMsgTimer:
      HandleTimer(static_cast<std::uint32_t>(message.w));
      break;
    case kMsgSegmentDone:
      ShowSegmentVerdicts();
      break;
    case kMsgTaskList:
      OnTaskListArrived();
      break;
    case kMsgVerdict:
      OnVerdictArrived();
      break;
    case kMsgRealtime:
      OnRealtimeLines();
      break;
    case kMsgPushedTaskList:
      OnPushedListArrived();
      break;
    case kMsgAccount:
      HandleAccountResponse();
      break;
    case kMsgVersion:
      HandleVersionAnswer();
      break;
    case kMsgUpdateReady:
      HandleUpdateReady();
      break;
    case kMsgUpdateSignature:
      HandleUpdateSignature();
      break;
    case kMsgHopAddresses:
      ShowHopAddresses();
      break;
    // Nobody reads these answers; dropped at once, or a client that stays for months would
    // keep every one of them.
    case kMsgUploadDone:
    case kMsgAccountUpdate:
    case kMsgPushedUploadDone:
    case kMsgUserActionLog:
      DropAnswer(message.id);
      break;
    default:
      break;
  }
  // The return value is 0 for every message.
  handled = false;
  return 0;
}

// Removes every stored HTTP result filed under this id.
void UIFrame::DropAnswer(std::uint32_t message_id) { network::RemoveHttpResults(message_id); }

void UIFrame::HandleTimer(std::uint32_t timer_id) {
  switch (timer_id) {
    case kTimerAutoTest:
      // Killing the timer first makes it fire once; it is armed again when a run ends.
      KillTimer(kTimerAutoTest);
      StartAutomaticTest();
      break;
    case kTimerCountdown:
      OnCountdownTick();
      break;
    case kTimerAccount:
      // The periodic account query, sent with the client version. Its answer arrives as
      // kMsgAccount.
      network::AsyncHttpGet(network::endpoints::AccountQuery(config_.account_url, util::VersionText()), kMsgAccount,
                            handle());
      break;
    case kTimerVersion:
      network::AsyncHttpGet(network::endpoints::VersionQuery(config_.version_url, config_.account_uid), kMsgVersion,
                            handle());
      break;
    case kTimerAd:
      // The ad timer is one-shot: it is killed on its first tick and does nothing else.
      KillTimer(kTimerAd);
      break;
    case kTimerDelayedTask:
      OnDelayedTaskTimer();
      break;
    case kTimerTraceVerdict:
      ShowTraceVerdict();
      break;
    case kTimerTrafficMeter:
      OnTrafficMeterTick();
      break;
    case kTimerNetworkWatch:
      OnNetworkWatchTick();
      break;
    default:
      break;
  }
}

void UIFrame::StartAutomaticTest() {
  // A fresh test id and list type are set before the fetch, so the arriving kMsgTaskList runs
  // under them.
  state_.test_id = util::NewUuidText();
  state_.list_type = "download_advance";
  StartTaskList(config_.download_advance_url);
}

void UIFrame::OnCountdownTick() {
  // Decrements but never goes below zero.
  if (state_.countdown > 0) --state_.countdown;
  // The tip is updated only from 49 down to 1. Starting from 60, the ticks that reach 59 through
  // 50 leave it untouched.
  if (state_.countdown >= 1 && state_.countdown <= 49) {
    SetText(controls_.autotips, std::to_string(state_.countdown) + "秒后自动测试...");
    SetVisible(controls_.autotips, true);
  } else if (state_.countdown <= 0) {
    KillTimer(kTimerCountdown);
    SetVisible(controls_.autotips, false);
    SetText(controls_.autotips, "");
    StartAutomaticTest();
    state_.test_mode = TestMode::kAdvanced;
    SetVisible(controls_.result, true);
    SetVisible(controls_.tips, false);
    SetVisible(controls_.use, false);
  }
}

// Refreshes the traffic rate every tick from the adapter list. OnDelayedTaskTimer reads this rate.
void UIFrame::OnTrafficMeterTick() { state_.traffic_rate = traffic_meter_.Tick(services_.list_adapters()); }

void UIFrame::OnNetworkWatchTick() {
  // Acts only when CameUp reports true for the current alive state.
  if (!network_watch_.CameUp(services_.network_alive())) return;
  StartSegmentRun();
  // The three score labels show "..." while the segment run they await is going.
  for (auto* label : {controls_.lanscore, controls_.wanscore, controls_.idcscore}) SetText(label, "...");
}

}  // namespace ui

// Orders the server pushes over the realtime channel: run a list now, run one later, drop the
// configuration.
#include "config/client_config.h"
#include "network/http_client.h"
#include "network/realtime_channel.h"
#include "tasks/push_command.h"
#include "ui/ui_frame.h"
#include "util/simple_log.h"

namespace ui {

namespace {

// At or above this rate, 50 KiB per second, a delayed task is postponed.
constexpr std::uint32_t kBusyLineRate = 51200;  // bytes per second
constexpr std::chrono::minutes kBusyLineRetry{1};

}  // namespace

void UIFrame::OnRealtimeLines() {
  // Drains the queued lines and handles each in arrival order.
  for (const auto& line : services_.realtime_lines->Take()) HandlePushCommand(line);
}

void UIFrame::HandlePushCommand(const std::string& line) {
  const std::optional<tasks::PushCommand> command = tasks::ParsePushCommand(line);
  // A line that does not parse is ignored.
  if (!command) return;
  if (command->type == "pushtask") {
    FetchPushedList(command->value);
  } else if (command->type == "delaytask") {
    // Only one delayed URL is kept: a later delaytask replaces the URL and restarts the wait.
    state_.delayed_task_url = command->value;
    const int delay = tasks::DelayTaskSeconds(services_.uptime_ms());
    // Killing first keeps an earlier delay from firing with the new URL.
    KillTimer(kTimerDelayedTask);
    SetTimer(kTimerDelayedTask, std::chrono::seconds(delay));
    LOG_D("recv delaytask:delay %d sec URL:%s", delay, command->value.c_str());
  } else if (command->type == "reconfig") {
    // The loaded configuration stays in use; the next start registers anew.
    config::DeleteConfigFile(services_.registration.config_path);
  }
}

void UIFrame::OnDelayedTaskTimer() {
  KillTimer(kTimerDelayedTask);
  // On a busy line the URL is kept and the check repeats a minute later; a rate of 60000
  // postpones, while 40000 fetches.
  if (state_.traffic_rate >= kBusyLineRate) {
    SetTimer(kTimerDelayedTask, kBusyLineRetry);
    return;
  }
  FetchPushedList(state_.delayed_task_url);
}

void UIFrame::FetchPushedList(const std::string& url) {
  // One pushed fetch at a time, with at most one URL waiting. With A in flight, B waits, and a
  // later C replaces B.
  if (pushed_fetch_.in_flight) {
    if (pushed_fetch_.waiting) {
      LOG_D("pushed list %s replaces %s, which waited for the fetch in flight", url.c_str(),
            pushed_fetch_.waiting->c_str());
    } else {
      LOG_D("pushed list %s waits for the fetch in flight", url.c_str());
    }
    pushed_fetch_.waiting = url;
    return;
  }
  // Cleared again when the answer arrives in OnPushedListArrived.
  pushed_fetch_.in_flight = true;
  network::AsyncHttpGet(url, kMsgPushedTaskList, handle());
}

}  // namespace ui

// Orders the server pushes over the realtime channel: run a list now, run one later, drop the
// configuration.
#include "config/client_config.h"
#include "session/client_session.h"
#include "tasks/push_command.h"
#include "util/simple_log.h"

namespace session {

namespace {

constexpr std::chrono::minutes kBusyLineRetry{1};

}  // namespace

void ClientSession::OnRealtimeLines() {
  for (const auto& line : services_.realtime_lines->Take()) HandlePushCommand(line);
}

void ClientSession::HandlePushCommand(const std::string& line) {
  const std::optional<tasks::PushCommand> command = tasks::ParsePushCommand(line);
  if (!command) return;
  if (command->type == "pushtask") {
    FetchPushedList(command->value);
  } else if (command->type == "delaytask") {
    state_.delayed_task_url = command->value;
    const int delay = tasks::DelayTaskSeconds(services_.uptime_ms());
    KillTimer(kTimerDelayedTask);
    SetTimer(kTimerDelayedTask, std::chrono::seconds(delay));
    LOG_D("recv delaytask:delay %d sec URL:%s", delay, command->value.c_str());
  } else if (command->type == "reconfig") {
    // The loaded configuration stays in use; the next start registers anew.
    config::DeleteConfigFile(services_.config_path);
  }
}

void ClientSession::OnDelayedTaskTimer() {
  KillTimer(kTimerDelayedTask);
  if (state_.traffic_rate >= diag::kBusyLineRate) {
    SetTimer(kTimerDelayedTask, kBusyLineRetry);
    return;
  }
  FetchPushedList(state_.delayed_task_url);
}

}  // namespace session

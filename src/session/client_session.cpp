/*
 * Ties the session to the message loop and drives its clock. The constructor attaches the session
 * as a target. Start launches the realtime channel and the start-up requests, then arms the
 * periodic timers. OnMessage and OnTimer route the loop's posts and ticks to their handlers. The
 * destructor stops the channel, cancels any trace and detaches the target, in that order.
 */
#include "session/client_session.h"

#include "config/user_action.h"
#include "network/endpoints.h"
#include "util/signed_package.h"
#include "util/system_facts.h"

namespace session {

ClientSession::ClientSession(loop::MessageLoop& loop, SessionServices services, SessionObserver& observer)
    : loop_(loop),
      services_(std::move(services)),
      observer_(observer),
      handle_(loop.Attach(*this)),
      random_(std::random_device{}()) {}

ClientSession::~ClientSession() {
  // Stopped before Detach: the channel thread posts to handle_, and after Stop it touches nothing
  // more.
  realtime_.Stop();
  if (trace_.cancel) trace_.cancel->Signal();
  loop_.Detach(handle_);
}

void ClientSession::Start(config::ClientConfig config) {
  config_ = std::move(config);
  // Clamped before any timer or request reads the configured intervals.
  tasks::ApplyIntervalFloor(config_);
  const util::Deployment& deployment = services_.deployment;
  realtime_ = network::StartRealtimeChannel(network::endpoints::RealtimeServer(deployment), config_.account_uid,
                                            kMsgRealtime, handle_, services_.realtime, services_.realtime_lines,
                                            kMsgRealtimeLogin);
  // Partial downloads of both the package and its signature file are cleared, so a later download
  // starts fresh.
  if (!services_.update_package.empty()) {
    network::RemoveUnfinishedDownloads(services_.update_package);
    network::RemoveUnfinishedDownloads(util::SignatureFileOf(services_.update_package));
  }
  Get(config_.version_url, &ClientSession::OnVersionAnswer);
  Get(network::endpoints::AccountQueryAtStart(config_.account_url, util::VersionText()),
      &ClientSession::OnAccountAnswer);
  SetTimer(kTimerAccount, kAccountPeriod);
  SetTimer(kTimerVersion, kVersionPeriod);
  // Fires once after ad_firstinterval seconds; its case in OnTimer only kills it.
  SetTimer(kTimerAd, std::chrono::seconds(config_.ad_firstinterval));
  SetTimer(kTimerTrafficMeter, kTrafficMeterPeriod);
  SetTimer(kTimerNetworkWatch, kNetworkWatchPeriod);
  if (!services_.history_dir.empty()) {
    // History and its daily prune exist only when a directory is configured; history() stays null
    // otherwise.
    history_ = std::make_unique<HistoryWriter>(services_.history_dir, services_.wall_clock);
    SetTimer(kTimerHistoryPrune, kHistoryPrunePeriod);
  }
  // With autotask, the automatic test follows after 60 one-second ticks.
  if (config_.autotask) RestartCountdown(kCountdownAtStart);
  StartSegmentTest();
  if (services_.runs.spool) {
    // Loaded and sent now. Each realtime login also sends, through kMsgRealtimeLogin.
    services_.runs.spool->Load();
    SendSpooledNow();
  }
}

bool ClientSession::manual_busy() const {
  return trace_.busy || (shown_run_ && shown_run_->Holds(Busy::kManual));
}

bool ClientSession::auto_busy() const { return shown_run_ && shown_run_->Holds(Busy::kAuto); }

void ClientSession::LogUserAction(std::string_view action, std::string_view extra) {
  config::LogUserAction(services_.deployment, config_.account_uid, handle_, action, extra);
}

void ClientSession::UpdateAccount(const std::string& account, const std::string& bandwidth) {
  network::AsyncHttpPost(network::endpoints::AccountUpdate(services_.deployment, config_.account_uid, bandwidth, account),
                         std::string(network::endpoints::kAccountUpdateBody), handle_, {});
}

void ClientSession::SetTimer(SessionTimer timer, loop::Duration period) { loop_.SetTimer(handle_, timer, period); }

void ClientSession::KillTimer(SessionTimer timer) { loop_.KillTimer(handle_, timer); }

void ClientSession::Get(const std::string& url, void (ClientSession::*handler)(network::HttpAnswer)) {
  // The answer comes through the session's own target, which is gone with the session.
  network::AsyncHttpGet(url, handle_, [this, handler](network::HttpAnswer answer) { (this->*handler)(std::move(answer)); });
}

std::intptr_t ClientSession::OnMessage(const loop::Message& message) {
  if (message.id == kMsgRealtime) {
    // Posted only when a line finds the list empty, so the handler must take every waiting line.
    OnRealtimeLines();
  } else if (message.id == diag::kMsgSegmentDone) {
    OnSegmentDone();
  } else if (message.id == kMsgRealtimeLogin) {
    // Comes after every login, including each reconnect, so spooled results are retried whenever
    // the server is reachable again.
    SendSpooledNow();
  }
  // Every message is answered with 0, whether handled or not.
  return 0;
}

void ClientSession::OnTimer(std::uint32_t timer_id) {
  switch (timer_id) {
    case kTimerAutoTest:
      // Killed first, so each arming gives exactly one automatic test.
      KillTimer(kTimerAutoTest);
      StartAutomaticTest();
      break;
    case kTimerCountdown:
      OnCountdownTick();
      break;
    case kTimerAccount:
      Get(network::endpoints::AccountQuery(config_.account_url, util::VersionText()), &ClientSession::OnAccountAnswer);
      break;
    case kTimerVersion:
      Get(network::endpoints::VersionQuery(config_.version_url, config_.account_uid), &ClientSession::OnVersionAnswer);
      break;
    case kTimerAd:
      KillTimer(kTimerAd);
      break;
    case kTimerDelayedTask:
      OnDelayedTaskTimer();
      break;
    case kTimerTraceVerdict:
      ShowTraceVerdict();
      break;
    case kTimerTrafficMeter:
      state_.traffic_rate = traffic_meter_.Tick(services_.list_adapters());
      // The peak is the highest one-second rate seen since the latest run started.
      run_traffic_peak_ = std::max(run_traffic_peak_, state_.traffic_rate);
      break;
    case kTimerNetworkWatch:
      OnNetworkWatchTick();
      break;
    case kTimerHistoryPrune:
      if (history_) history_->Prune();
      break;
    case kTimerSpoolRetry:
      KillTimer(kTimerSpoolRetry);
      // Cleared along with the killed timer before the next spooled result is sent.
      spool_retry_.timer_armed = false;
      SendNextSpooled();
      break;
    default:
      break;
  }
}

void ClientSession::RestartCountdown(int seconds) {
  state_.countdown = seconds;
  // Killing before setting restarts the tick in place of a running one, giving a full second
  // before the first decrement.
  KillTimer(kTimerCountdown);
  SetTimer(kTimerCountdown, kCountdownTick);
}

void ClientSession::OnCountdownTick() {
  // Example: from 2, one tick tells 1, and the next reaches 0 and starts the test. A countdown
  // already at 0 starts it on the first tick.
  if (state_.countdown > 0) --state_.countdown;
  if (state_.countdown > 0) {
    Tell(event::CountdownChanged{state_.countdown});
    return;
  }
  KillTimer(kTimerCountdown);
  Tell(event::CountdownChanged{0});
  StartAutomaticTest();
  state_.test_mode = TestMode::kAdvanced;
  Tell(event::AutomaticTestStarted{});
}

}  // namespace session

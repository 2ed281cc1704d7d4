// Results waiting in the spool for the server: one goes at a time, oldest first, after a pause
// that doubles with each failure; the start, the network's return and a realtime login send at
// once, for each of them may mean that the server can be reached again.
#include "session/client_session.h"
#include "util/simple_log.h"

namespace session {

void ClientSession::SendSpooledNow() {
  if (!services_.runs.spool) return;
  spool_retry_.backoff.Reset();
  if (spool_retry_.sending) return;
  KillTimer(kTimerSpoolRetry);
  spool_retry_.timer_armed = false;
  SendNextSpooled();
}

void ClientSession::SendNextSpooled() {
  const std::optional<tasks::SpooledResult> next = services_.runs.spool->TakeOldest();
  if (!next) return TellSpool();
  spool_retry_.sending = true;
  tasks::ResendSpooled(*next, services_.runs.spool, handle_,
                       [this](tasks::SpoolAttempt attempt) { OnSpooledSent(attempt); }, services_.runs.http);
}

void ClientSession::OnSpooledSent(tasks::SpoolAttempt attempt) {
  spool_retry_.sending = false;
  TellSpool();
  FollowWaitingResults();
  if (attempt == tasks::SpoolAttempt::kFailed) return RetrySpooledLater();
  spool_retry_.backoff.Reset();
  SendNextSpooled();
}

void ClientSession::RetrySpooledLater() {
  const tasks::ResultSpool* spool = services_.runs.spool.get();
  if (spool == nullptr || spool_retry_.sending || spool_retry_.timer_armed || spool->Waiting() == 0) return;
  spool_retry_.timer_armed = true;
  const milliseconds pause = spool_retry_.backoff.Next(random_);
  LOG_I("results waiting in the upload spool: %zu; the next attempt in %lld s", spool->Waiting(),
        static_cast<long long>(pause.count() / 1000));
  SetTimer(kTimerSpoolRetry, pause);
}

void ClientSession::TellSpool() {
  const std::size_t waiting = services_.runs.spool ? services_.runs.spool->Waiting() : 0;
  if (waiting == spool_retry_.told) return;
  spool_retry_.told = waiting;
  Tell(event::UploadsWaiting{waiting});
}

// The run page's count of results still waiting follows the spool; once none is left, the
// server can judge the whole run.
void ClientSession::FollowWaitingResults() {
  if (!shown_run_ || !shown_run_->settled || shown_run_->waiting_told == 0) return;
  Run& run = *shown_run_;
  if (state_.test_id != run.test_id) return;  // the page has moved on to another list
  const std::size_t waiting = services_.runs.spool->KeptOf(run.test_id);
  if (waiting == run.waiting_told) return;
  run.waiting_told = waiting;
  if (waiting > 0) return Tell(event::RunAwaitingUploads{waiting, services_.runs.spool->GroupsOf(run.test_id)});
  AskVerdictsAgain(shown_run_);
}

}  // namespace session

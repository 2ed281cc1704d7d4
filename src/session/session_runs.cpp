// Task lists and their runs: the list of the run page, the run of that list with its verdicts,
// and the lists the server pushes.
#include <utility>

#include "session/client_session.h"
#include "tasks/pushed_run.h"
#include "tasks/shown_run.h"
#include "tasks/task_selection.h"
#include "tasks/upload.h"
#include "util/script_log_lines.h"
#include "util/simple_log.h"
#include "util/uuid.h"

namespace session {

namespace {

// The session's side of a run on its own thread: every report goes to the window thread as a
// closure that carries the run it belongs to.
class RunReports : public tasks::ShownRunView {
 public:
  using Report = std::function<void(const std::shared_ptr<Run>&)>;
  RunReports(loop::WindowHandle session, std::shared_ptr<Run> run, Report started, Report requested, Report ended,
             std::function<void(const std::shared_ptr<Run>&, SessionEvent)> tell)
      : session_(std::move(session)),
        run_(std::move(run)),
        started_(std::move(started)),
        requested_(std::move(requested)),
        ended_(std::move(ended)),
        tell_(std::move(tell)) {}

  void RunStarted() override { Post(started_); }
  void GroupStarted(const std::string& gid) override { Tell(event::GroupStarted{gid}); }
  void GroupCancelled(const std::string& gid) override { Tell(event::GroupCancelled{gid}); }
  void VerdictRequested(const std::string&) override { Post(requested_); }
  void GroupEnded(const std::string& gid) override { Tell(event::GroupEnded{gid}); }
  void RunEnded() override { Post(ended_); }

 private:
  void Post(const Report& report) {
    session_.PostTask([report, run = run_] { report(run); });
  }
  void Tell(SessionEvent event) {
    session_.PostTask([tell = tell_, run = run_, event = std::move(event)] { tell(run, event); });
  }

  loop::WindowHandle session_;
  std::shared_ptr<Run> run_;
  Report started_, requested_, ended_;
  std::function<void(const std::shared_ptr<Run>&, SessionEvent)> tell_;
};

}  // namespace

bool ClientSession::StartMainTest(TestMode mode) {
  if (!services_.network_connected()) return false;
  state_.test_mode = mode;
  const bool simple = mode == TestMode::kSimple;
  RequestTaskList(simple ? config_.download_simple_url : config_.download_advance_url,
                  simple ? "download_simple" : "download_advance");
  LogUserAction("click", simple ? "&type=simpletest" : "&type=advancetest");
  return true;
}

void ClientSession::StartAutomaticTest() { RequestTaskList(config_.download_advance_url, "download_advance", true); }

void ClientSession::StartSelfChosenList() {
  state_.test_mode = TestMode::kSelfChosenList;
  RequestTaskList(config_.download_diy_url, "download_diy");
  LogUserAction("click", "&type=diytest");
}

void ClientSession::ReturnFromRun() {
  state_.test_mode = TestMode::kIdle;
  if (config_.autotask) RestartCountdown(kCountdownAfterReturn);
  StartSelfChosenList();
}

void ClientSession::ToggleTask(const std::string& tid, bool ticked) {
  state_.shown_list = std::make_shared<tasks::TaskList>(tasks::ToggleTaskSelection(*state_.shown_list, tid, ticked));
}

bool ClientSession::StartSelfChosenRun() {
  if (!state_.shown_list->any_task_selected) return false;
  state_.test_mode = TestMode::kSelfChosenRun;
  StartShownRun(Busy::kManual);
  return true;
}

void ClientSession::CancelShownRun() {
  if (!shown_run_) return;
  shown_run_->cancelled = true;
  shown_run_->cancel->Signal();
}

void ClientSession::RequestTaskList(const std::string& url, const std::string& list_type, bool automatic) {
  list_request_ = ListRequest{++serial_, util::NewUuidText(), list_type, automatic};
  state_.test_id = list_request_.test_id;
  state_.list_type = list_type;
  state_.load_state = LoadState::kLoading;
  Tell(event::TaskListLoading{});
  network::AsyncHttpGet(url, handle_, [this, request = list_request_](network::HttpAnswer answer) {
    OnTaskList(request, std::move(answer));
  });
}

void ClientSession::OnTaskList(const ListRequest& request, network::HttpAnswer answer) {
  if (request.serial != list_request_.serial) {
    // A later request took the page, its test id and type; this list belongs to none of them.
    LOG_I("the task list of test %s came after a later request; it is dropped", request.test_id.c_str());
    return;
  }
  KillTimer(kTimerCountdown);
  KillTimer(kTimerAutoTest);
  state_.load_state = LoadState::kShown;
  if (!answer.ok) {
    // Running the list of an earlier test under this test's id and type would report figures
    // the server never asked for.
    LOG_I("the task list could not be fetched; nothing runs");
    Tell(event::TaskListFailed{});
    if (config_.autotask) SetTimer(kTimerAutoTest, std::chrono::seconds(config_.interval));
    return;
  }
  tasks::ParseTaskList(answer.body, state_.shown_list, state_.test_id, config_);
  const bool self_chosen = state_.test_mode == TestMode::kSelfChosenList;
  Tell(event::TaskListShown{state_.shown_list, state_.list_type, self_chosen});
  if (!self_chosen) StartShownRun(Busy::kAuto);
}

void ClientSession::StartShownRun(Busy busy) {
  KillTimer(kTimerAutoTest);
  auto run = std::make_shared<Run>();
  run->serial = ++serial_;
  run->test_id = state_.test_id;
  run->list_type = state_.list_type;
  run->list = state_.shown_list;
  run->busy = busy;
  run->automatic = busy == Busy::kAuto && list_request_.automatic;
  shown_run_ = run;
  tasks::RunOrder order{run->list,
                        run->test_id,
                        run->list_type,
                        config_.upload_url,
                        config_.upload_group_url,
                        run->cancel,
                        handle_,
                        [this, run](network::HttpAnswer answer) { OnUploadAnswered(run, answer.ok); },
                        [this, run](network::HttpAnswer answer) { OnVerdict(run, std::move(answer)); }};
  auto reports = std::make_shared<RunReports>(
      handle_, run, [this](const std::shared_ptr<Run>& r) { OnRunStarted(r); },
      [](const std::shared_ptr<Run>& r) { ++r->verdicts_outstanding; },
      [this](const std::shared_ptr<Run>& r) { OnRunEnded(r); },
      [this](const std::shared_ptr<Run>& r, const SessionEvent& e) {
        if (OnScreen(r)) Tell(e);
      });
  tasks::StartShownRun(std::move(order), services_.runs, std::move(reports));
}

void ClientSession::OnRunStarted(const std::shared_ptr<Run>& run) {
  if (OnScreen(run)) Tell(event::RunStarted{});
}

void ClientSession::OnRunEnded(const std::shared_ptr<Run>& run) {
  run->ended = true;
  if (OnScreen(run)) {
    Tell(event::RunEnded{});
    if (config_.autotask) {
      KillTimer(kTimerAutoTest);
      SetTimer(kTimerAutoTest, std::chrono::seconds(config_.interval));
    }
  }
  SettleRun(*run);
}

void ClientSession::OnVerdict(const std::shared_ptr<Run>& run, network::HttpAnswer answer) {
  if (run->verdicts_outstanding > 0) --run->verdicts_outstanding;
  const std::optional<tasks::Verdict> verdict = answer.ok ? tasks::ParseVerdict(answer.body) : std::nullopt;
  if (verdict) {
    ApplyVerdict(*run, *verdict);
  } else {
    run->verdict_failed = true;
  }
  SettleRun(*run);
}

void ClientSession::ApplyVerdict(Run& run, const tasks::Verdict& verdict) {
  if (run.cancelled) {
    // The user stopped it: a rating of what was left would mislead.
    LOG_D("the verdict on group %s of test %s is not shown: the test was cancelled", verdict.gid.c_str(),
          run.test_id.c_str());
    return;
  }
  run.list = std::make_shared<tasks::TaskList>(tasks::WithVerdict(*run.list, verdict));
  const bool on_screen = shown_run_.get() == &run;
  if (on_screen) {
    state_.shown_list = run.list;
    Tell(event::GroupVerdict{verdict});
  } else {
    LOG_D("the verdict on group %s of test %s stays with its run, which the page no longer shows",
          verdict.gid.c_str(), run.test_id.c_str());
  }
  if (const std::optional<int> overall = tasks::OverallScore(*run.list)) run.overall = overall;
}

// A run's outcome is told once: its rating as soon as every verdict is in and the server has
// every result; else, once it is over, that results wait to be uploaded, or that it has no
// rating. An upload still on its way decides between them, so the outcome waits for it.
void ClientSession::SettleRun(Run& run) {
  if (run.settled) return;
  const tasks::ResultSpool* spool = services_.runs.spool.get();
  if (spool != nullptr && spool->OnItsWayOf(run.test_id) > 0) return;
  const std::size_t waiting = spool != nullptr ? spool->KeptOf(run.test_id) : 0;
  if (run.overall && waiting == 0 && !run.cancelled) return RateRun(run);
  if (!run.Over()) return;
  run.settled = true;
  if (waiting > 0) {
    LOG_I("test %s is over with %zu of its results waiting for the server", run.test_id.c_str(), waiting);
  }
  if (shown_run_.get() != &run || run.cancelled) return;
  if (waiting > 0) {
    run.waiting_told = waiting;
    Tell(event::RunAwaitingUploads{waiting, spool->GroupsOf(run.test_id)});
  } else {
    Tell(event::RunUnrated{});  // else a run whose verdicts did not all come would hold the tabs for good
  }
}

void ClientSession::RateRun(Run& run) {
  run.settled = run.rated = true;
  KeepRun(run);
  if (shown_run_.get() != &run) return;
  SegmentScores& s = state_.scores;
  s.idc = tasks::RecomputedIdc(*run.overall, s.lan, s.isp, s.idc);
  Tell(event::RunRated{run.test_id, *run.overall});
  LogUserAction("segtest", "&lan=" + std::to_string(s.lan) + "&isp=" + std::to_string(s.isp) +
                               "&idc=" + std::to_string(s.idc));
}

// The server judged what it had when the run ended; now that it has every result, its verdicts
// are asked for again, as the run asked for them.
void ClientSession::AskVerdictsAgain(const std::shared_ptr<Run>& run) {
  LOG_I("every result of test %s has reached the server: its verdicts are asked for again", run->test_id.c_str());
  run->settled = false;
  run->asked_again = true;
  run->overall.reset();
  // The first verdicts judged without these results: none of them may rate the run now.
  auto list = std::make_shared<tasks::TaskList>(*run->list);
  for (tasks::TaskGroup& group : list->groups) group.score.clear();
  run->list = list;
  if (shown_run_ == run) state_.shown_list = list;
  for (const tasks::TaskGroup& group : run->list->groups) {
    if (!group.selected) continue;
    ++run->verdicts_outstanding;
    tasks::RequestGroupVerdict(config_.upload_group_url, group.gid, run->test_id, run->list_type, handle_,
                               [this, run](network::HttpAnswer answer) { OnVerdict(run, std::move(answer)); },
                               services_.runs.http);
  }
}

void ClientSession::OnUploadAnswered(const std::shared_ptr<Run>& run, bool ok) {
  TellSpool();
  if (!ok) RetrySpooledLater();
  if (run) SettleRun(*run);
}

void ClientSession::FetchPushedList(const std::string& url) {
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
  pushed_fetch_.in_flight = true;
  Get(url, &ClientSession::OnPushedList);
}

void ClientSession::OnPushedList(network::HttpAnswer answer) {
  pushed_fetch_.in_flight = false;
  if (answer.ok) {
    RunPushedList(answer.body);
  } else {
    LOG_I("the pushed task list could not be fetched; nothing runs");
  }
  if (std::optional<std::string> next = std::exchange(pushed_fetch_.waiting, std::nullopt)) FetchPushedList(*next);
}

void ClientSession::RunPushedList(const std::string& body) {
  // A test id of its own: the run page's test keeps its id whatever the server pushes.
  std::string test_id = "RT-" + util::NewUuidText();
  tasks::SharedTaskList list;
  tasks::ParseTaskList(body, list, test_id, config_);
  tasks::RunOrder order{list,    test_id, "", config_.upload_url, config_.upload_group_url,
                        nullptr, handle_, [this](network::HttpAnswer answer) { OnUploadAnswered(nullptr, answer.ok); },
                        {}};
  tasks::StartPushedRun(std::move(order), services_.runs, [session = handle_, this, test_id] {
    LOG_I("%s", util::script_log::PushedTestEnded(test_id).c_str());
    session.PostTask([this] { OnPushedRunEnded(); });
  });
}

void ClientSession::OnPushedRunEnded() {
  if (config_.autotask) RestartCountdown(kCountdownAfterReturn);
}

}  // namespace session

#pragma once
// The client without its window: the configuration, the count-down and automatic test, account
// and version polling, the update hand-over, push orders and delayed tasks, the segment and
// trace tests, and the runs. It lives on the window thread, attached to the message loop as a
// target of its own (its timers and the answers of its requests come there), tells its observer
// what changed as typed events, and acts when the window asks it to.
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "config/client_config.h"
#include "config/version_answer.h"
#include "diag/segment_run.h"
#include "loop/message_loop.h"
#include "network/http_client.h"
#include "network/realtime_channel.h"
#include "session/history_writer.h"
#include "session/run.h"
#include "session/session_events.h"
#include "session/session_services.h"
#include "diag/traffic_meter.h"
#include "session/network_watch.h"
#include "tasks/upload.h"
#include "tasks/verdict.h"
#include "util/backoff.h"

namespace session {

enum class TestMode {
  kIdle = 0,
  kSimple = 1,
  kAdvanced = 2,
  kSelfChosenRun = 3,
  kSelfChosenList = 4,  // the list is loading or shown, waiting for the user to pick
};

enum class LoadState {
  kNothing = 0,
  kLoading = 1,  // the loading page is up and a task list request is outstanding
  kShown = 3,
};

struct SegmentScores {
  std::int32_t lan = 0;
  std::int32_t isp = 0;
  std::int32_t idc = 0;
};

// What the window reads to route its pages.
struct SessionState {
  TestMode test_mode = TestMode::kIdle;
  LoadState load_state = LoadState::kNothing;
  bool window_shown = true;  // as a window starts; the window says when it goes to the tray
  tasks::SharedTaskList shown_list = std::make_shared<tasks::TaskList>();
  std::string test_id;    // of the list on the run page
  std::string list_type;  // "download_simple", "download_advance" or "download_diy"
  int countdown = 0;      // seconds before the automatic advanced test
  std::uint32_t traffic_rate = 0;  // bytes per second on the main adapter
  std::string delayed_task_url;
  std::string hop_addresses;  // "a|b|…|" of the last trace
  std::string trace_target;
  SegmentScores scores;
};

enum class TraceStart { kStarted, kInvalidInput };

// Timers of the session's own target, and their periods.
enum SessionTimer : std::uint32_t {
  kTimerAutoTest = 1,  // the periodic automatic test
  kTimerCountdown = 2,
  kTimerAccount = 3,
  kTimerVersion = 4,
  kTimerAd = 5,
  kTimerDelayedTask = 6,
  kTimerTrafficMeter = 7,
  kTimerNetworkWatch = 8,
  kTimerTraceVerdict = 9,
  kTimerSpoolRetry = 10,  // the next attempt of the results waiting in the spool
  kTimerHistoryPrune = 11,
};

using std::chrono::milliseconds;
inline constexpr milliseconds kCountdownTick{1000};
inline constexpr milliseconds kAccountPeriod{1800000};
inline constexpr milliseconds kVersionPeriod{3600000};
inline constexpr milliseconds kTrafficMeterPeriod{1000};
inline constexpr milliseconds kNetworkWatchPeriod{1000};
inline constexpr milliseconds kHistoryPrunePeriod{24 * 3600 * 1000};
inline constexpr int kCountdownAtStart = 60;
inline constexpr int kCountdownAfterReturn = 180;
inline constexpr std::uint32_t kMsgRealtime = 1135;
inline constexpr std::uint32_t kMsgRealtimeLogin = 1150;  // the realtime channel logged in (again)
// Between attempts of the spool's results: doubling from the first to the longest, each ±20 %.
inline constexpr milliseconds kSpoolFirstPause{30000};
inline constexpr milliseconds kSpoolLongestPause{1800000};

class ClientSession : public loop::MessageHandler {
 public:
  ClientSession(loop::MessageLoop& loop, SessionServices services, SessionObserver& observer);
  ~ClientSession() override;  // stops the realtime channel; answers still on their way are dropped
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // With a loaded configuration: the realtime channel, the start-up requests, the timers and
  // the first segment test.
  void Start(config::ClientConfig config);
  // Questions are asked only while the window is shown.
  void SetWindowShown(bool shown) { state_.window_shown = shown; }

  // What the user asks for.
  bool StartMainTest(TestMode mode);  // simple or advanced; false without a network
  void StartSelfChosenList();
  void ToggleTask(const std::string& tid, bool ticked);
  bool StartSelfChosenRun();  // false when no task is ticked
  void CancelShownRun();
  void ReturnFromRun();  // "返回": back to picking tasks, the automatic test later
  void StartSegmentTest();
  TraceStart StartTrace(const std::string& typed);
  void UpdateAccount(const std::string& account, const std::string& bandwidth);
  void LogUserAction(std::string_view action, std::string_view extra);

  const SessionState& state() const { return state_; }
  bool manual_busy() const;  // a self-chosen run or a trace test the user started
  bool auto_busy() const;    // a run of a downloaded simple or advanced list
  const config::ClientConfig& config() const { return config_; }
  const SessionServices& services() const { return services_; }
  diag::SegmentState& segment_state() const { return *segment_state_; }
  const loop::WindowHandle& handle() const { return handle_; }
  // Null until Start, or when no history is kept.
  HistoryWriter* history() const { return history_.get(); }

  // The loop's side.
  std::intptr_t OnMessage(const loop::Message& message) override;
  void OnTimer(std::uint32_t timer_id) override;

 private:
  struct ListRequest {
    std::uint64_t serial = 0;
    std::string test_id;
    std::string list_type;
    bool automatic = false;  // the count-down or the test period asked for it, not the user
  };
  // Pushed lists are fetched one at a time: a flood of orders must not cost a thread each.
  struct PushedFetch {
    bool in_flight = false;
    std::optional<std::string> waiting;  // the newest order that came meanwhile
  };

  void Tell(SessionEvent event) { observer_.OnSessionEvent(event); }
  void SetTimer(SessionTimer timer, loop::Duration period);
  void KillTimer(SessionTimer timer);
  void Get(const std::string& url, void (ClientSession::*handler)(network::HttpAnswer));

  // Lists and runs (session_runs.cpp).
  void StartAutomaticTest();
  void RequestTaskList(const std::string& url, const std::string& list_type, bool automatic = false);
  void OnTaskList(const ListRequest& request, network::HttpAnswer answer);
  void StartShownRun(Busy busy);
  void OnRunStarted(const std::shared_ptr<Run>& run);
  void OnRunEnded(const std::shared_ptr<Run>& run);
  void OnVerdict(const std::shared_ptr<Run>& run, network::HttpAnswer answer);
  void ApplyVerdict(Run& run, const tasks::Verdict& verdict);
  void SettleRun(Run& run);
  void RateRun(Run& run);
  void AskVerdictsAgain(const std::shared_ptr<Run>& run);
  void FollowWaitingResults();
  bool OnScreen(const std::shared_ptr<Run>& run) const { return run == shown_run_; }
  void OnPushedList(network::HttpAnswer answer);
  void RunPushedList(const std::string& body);
  void OnPushedRunEnded();
  void OnUploadAnswered(const std::shared_ptr<Run>& run, bool ok);

  // Results waiting in the spool (session_spool.cpp).
  void SendSpooledNow();
  void SendNextSpooled();
  void OnSpooledSent(tasks::SpoolAttempt attempt);
  void RetrySpooledLater();
  void TellSpool();
  void RestartCountdown(int seconds);

  // Orders of the realtime channel (session_push.cpp).
  void OnRealtimeLines();
  void HandlePushCommand(const std::string& line);
  void OnDelayedTaskTimer();
  void FetchPushedList(const std::string& url);

  // Account, version and update (session_update.cpp).
  void OnAccountAnswer(network::HttpAnswer answer);
  void OnVersionAnswer(network::HttpAnswer answer);
  void DownloadUpdate(const config::VersionAnswer& offer);
  void OnPackageArrived(network::HttpAnswer answer);
  void OnSignatureArrived(network::HttpAnswer answer);
  bool StartUpdater();

  // Segment and trace tests (session_diagnosis.cpp).
  void StartSegmentRun();
  void OnSegmentDone();
  void OnCountdownTick();
  void OnNetworkWatchTick();
  void EndTrace();
  void OnTraceUnresolved();
  void ShowTraceVerdict();
  void OnTraceDone(std::uint64_t trace, int hops);
  void OnHopLocations(std::uint64_t trace, network::HttpAnswer answer);

  // What the history keeps (session_history.cpp).
  void KeepSegment(const event::SegmentResultsReady& ready);
  void KeepTrace();
  void KeepRun(const Run& run);

  loop::MessageLoop& loop_;
  SessionServices services_;
  SessionObserver& observer_;
  loop::WindowHandle handle_;
  SessionState state_;
  config::ClientConfig config_;
  std::shared_ptr<diag::SegmentState> segment_state_ = std::make_shared<diag::SegmentState>();
  network::RealtimeChannel realtime_;
  std::uint64_t serial_ = 0;      // of list requests, runs and traces alike
  ListRequest list_request_;      // the latest: an answer to any other is dropped
  std::shared_ptr<Run> shown_run_;  // the run on the run page, if any
  PushedFetch pushed_fetch_;
  // One spooled result on its way at a time; between failures the pause doubles.
  struct SpoolRetry {
    bool sending = false;
    bool timer_armed = false;
    util::Backoff backoff{kSpoolFirstPause, kSpoolLongestPause};
    std::size_t told = 0;  // the count the window heard last
  };
  SpoolRetry spool_retry_;
  struct Trace {
    std::uint64_t serial = 0;
    bool busy = false;
    std::shared_ptr<util::CancelEvent> cancel;
    bool unresolved = false;
    bool verdict_told = false;
    std::vector<history::TraceHop> hops;  // as told
  };
  Trace trace_;
  bool update_question_open_ = false;
  config::VersionAnswer update_offer_;  // whose package is downloading or downloaded
  std::string told_version_;            // the last offer told where the package manager updates
  bool update_downloading_ = false;     // package or signature on its way: one download at a time
  diag::TrafficMeter traffic_meter_;
  // What may spoil a segment run: the last host check, and the most the main adapter received
  // in a second since the latest run started.
  diag::HostFindings host_facts_;
  std::uint32_t run_traffic_peak_ = 0;
  NetworkWatch network_watch_;
  std::mt19937 random_;  // the isp and idc draws and the spool's pauses, seeded per process
  std::unique_ptr<HistoryWriter> history_;
};

}  // namespace session

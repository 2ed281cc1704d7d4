#pragma once
// The client's main window and the owner of all its state. It sets up its controls when the
// window is built, starts the client's work at the first paint (registration, realtime channel,
// start-up requests, timers, the first segment test), then lives hidden in the tray; clicks,
// keys, window messages and timers drive everything after that. Everything here runs on the
// window thread; background threads reach it only through posted message ids and closures.
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "config/client_config.h"
#include "config/version_answer.h"
#include "diag/segment_run.h"
#include "network/realtime_channel.h"
#include "tasks/task_list.h"
#include "tasks/verdict.h"
#include "ui/frame_controls.h"
#include "ui/frame_ids.h"
#include "ui/frame_services.h"
#include "ui/traffic_meter.h"
#include "uikit/tray_icon.h"
#include "uikit/window_impl_base.h"
#include "util/child_process.h"

namespace ui {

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

// The window's state, one record so that tests and the task flows read it in one place.
struct FrameState {
  TestMode test_mode = TestMode::kIdle;
  LoadState load_state = LoadState::kNothing;
  bool manual_busy = false;  // a self-chosen run or a trace test the user started
  bool auto_busy = false;    // a run of a downloaded simple or advanced list
  bool hidden = false;       // hidden in the tray
  tasks::SharedTaskList shown_list = std::make_shared<tasks::TaskList>();
  tasks::SharedTaskList pushed_list = std::make_shared<tasks::TaskList>();
  std::string test_id;
  std::string list_type;  // "download_simple", "download_advance" or "download_diy"
  int countdown = 0;      // seconds before the automatic advanced test
  std::uint32_t traffic_rate = 0;  // bytes per second on the main adapter
  std::string delayed_task_url;
  std::string hop_addresses;  // "a|b|…|"
  std::string trace_target;
  SegmentScores scores;
};

class UIFrame : public uikit::WindowImplBase {
 public:
  static constexpr const char* kTitle = "星岚校园感知";
  static constexpr std::uint32_t kStyle = 0x10CE0000;

  UIFrame(uikit::Toolkit& toolkit, FrameServices services);
  ~UIFrame() override;  // the tray icon goes with the window

  // The toolkit's slots.
  std::string GetWindowClassName() const override { return "zelclient"; }
  void InitControls() override;
  void OnWindowInit() override;
  void OnControlClick(const std::string& name, uikit::Control& sender) override;
  std::string GetSkinFolder() const override { return "skin\\"; }
  std::string GetSkinFile() const override { return "frame.xml"; }
  int GetResourceId() const override { return 102; }
  std::intptr_t OnWindowMessage(const loop::Message& message, bool& handled) override;
  // The window system's close box hides the window, as the close button does: only the tray's
  // exit ends the client.
  void OnCloseRequest() override { HideToTray(); }

  // Pages.
  void ShowReportPage();
  void ShowAppPage();
  void ShowSelfTestPage();
  void ShowWebPage();
  // The loading page, then a request for the list at `url`.
  void StartTaskList(const std::string& url);
  void StartSelfChosenList();

  // The segment test of the report page.
  void StartSegmentTest();
  void ShowSegmentVerdicts();

  // The tray.
  void AddTrayIcon();
  void RemoveTrayIcon();
  void OnTrayMessage(std::intptr_t mouse_event);
  void ShowTrayMenu();
  void OnTrayCommand(std::uint32_t command);
  bool has_tray_icon() const { return tray_icon_ != nullptr; }

  // Brings the window back and to the front, as the tray's "显示" does (a second start asks
  // for this).
  void ShowFromTray();
  // Out of sight: into the tray, or onto the task bar when the desktop has no tray.
  void HideToTray();

  // A run of the shown list reports here, through posts to the window thread; reports of a run
  // that a later one replaced are ignored.
  void OnShownRunStarted(std::uint64_t run);
  void OnShownRunGroupStarted(std::uint64_t run, const std::string& gid);
  void OnVerdictRequested(std::uint64_t run);
  void OnShownRunEnded(std::uint64_t run);
  // The reports of a trace test's run, posted to the window thread.
  void OnTraceHop(const std::string& address, std::int32_t delay_ms);
  void OnTraceDone(int hops);
  void OnPingReport(std::uint32_t delay_ms, bool done);

  const FrameState& state() const { return state_; }
  const config::ClientConfig& client_config() const { return config_; }
  const FrameServices& services() const { return services_; }
  diag::SegmentState& segment_state() const { return *segment_state_; }
  // The required controls the skin lacked, reported at start.
  const std::vector<std::string>& missing_controls() const { return missing_controls_; }

 private:
  bool FilterKeys(const uikit::KeyEvent& key);
  void OpenMeasurementTerminal();
  void StartTraceTest();
  void EndTraceTest();
  void ShowTraceVerdict();
  void ShowHopAddresses();
  void ToggleTaskSelection(const std::string& tid, bool ticked);
  void OpenGroupHelp(const std::string& gid);
  void OpenWebPageDialog(const std::string& url);
  void EditAccountInfo();
  void StartSelfChosenRun();
  void OnTaskListArrived();
  void BuildRows();
  void StartShownRun();
  void OnVerdictArrived();
  void HandleVerdict(const tasks::Verdict& verdict);
  void OnPushedListArrived();
  void RunPushedList();
  void OnPushedRunEnded();
  void OnRealtimeLines();
  void HandlePushCommand(const std::string& line);
  void OnDelayedTaskTimer();
  void FetchPushedList(const std::string& url);
  void HandleAccountResponse();
  void HandleVersionAnswer();
  void DownloadUpdate(const config::VersionAnswer& offer);
  void HandleUpdateReady();
  void HandleUpdateSignature();
  bool StartUpdater();
  void LogUserAction(std::string_view action, std::string_view extra);
  void StartAutomaticTest();
  void StartMainTest(TestMode mode, const char* list_type, const std::string& url, const char* report);
  void OnTestButton(uikit::Control& sender);

  void HandleTimer(std::uint32_t timer_id);
  void OnCountdownTick();
  void OnTrafficMeterTick();
  void OnNetworkWatchTick();
  void StartSegmentRun();
  void DropAnswer(std::uint32_t message_id);

  FrameServices services_;
  FrameState state_;
  config::ClientConfig config_;
  FrameControls controls_;
  std::vector<std::string> missing_controls_;
  std::shared_ptr<diag::SegmentState> segment_state_ = std::make_shared<diag::SegmentState>();
  std::unique_ptr<uikit::TrayIcon> tray_icon_;
  // Stops a self-chosen run; a run takes the event of its start, so a new run gets a new one.
  std::shared_ptr<util::CancelEvent> cancel_ = std::make_shared<util::CancelEvent>();
  network::RealtimeChannel realtime_;
  // The latest run of the shown list: its verdicts are the only ones shown.
  struct ShownRunRecord {
    std::uint64_t serial = 0;
    std::string test_id;
    int scroll = 0;
    int verdicts_outstanding = 0;
    bool ended = false;
  };
  ShownRunRecord shown_run_;
  std::uint64_t run_serial_ = 0;
  // Pushed lists are fetched one at a time: a flood of orders must not cost a thread each.
  struct PushedFetch {
    bool in_flight = false;
    std::optional<std::string> waiting;  // the newest order that came meanwhile
  };
  PushedFetch pushed_fetch_;
  bool update_question_open_ = false;
  config::VersionAnswer update_offer_;  // whose package is downloading or downloaded
  bool update_downloading_ = false;     // package or signature on its way: one download at a time
  TrafficMeter traffic_meter_;
  NetworkWatch network_watch_;
  std::mt19937 random_;  // the isp and idc draws, seeded per process
};

}  // namespace ui

/*
 * Drives the main window through FrameFixture, which runs it on a virtual-time loop with a
 * headless backend that records clicks, keys, message boxes and the tray icon, a local web server
 * whose request lines the tests read, and a realtime channel. Each test makes a fresh fixture and
 * sets canned answers, the connected flag, a skin or a modal hook before Start. It then advances
 * the clock or clicks named controls and checks the page, session state, label texts and requests.
 * Start leaves the frame hidden in the tray, so most click tests call ShowFromTray first.
 */
#include "ui/ui_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../uikit/zip_fixture.h"
#include "frame_fixture.h"
#include "support/own_log.h"
#include "network/http_result_list.h"
#include "uikit/edit.h"
#include "util/system_facts.h"

namespace ui::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

// After one Start, the uid from the configuration appears in the account label, the autorun and
// host-check counters reach 1, and the frame is hidden with a tray icon. The lan score is checked
// exactly, while isp and idc are checked as ranges because they come from draws.
TEST(UIFrame, StartUpLoadsTheConfigurationAsksTheServerAndHidesInTheTray) {
  FrameFixture f;
  f.Start();

  EXPECT_TRUE(f.frame->missing_controls().empty());
  EXPECT_EQ(f.autoruns, 1);
  EXPECT_EQ(f.session().config().account_uid, kUid);
  EXPECT_EQ(f.Text("account"), std::string("<f 3>用户标识:") + kUid + "<n> </f>");
  EXPECT_FALSE(f.frame->IsWindowVisible());
  EXPECT_TRUE(f.frame->hidden());
  ASSERT_TRUE(f.ui.backend.tray_icon().has_value());
  EXPECT_EQ(f.ui.backend.tray_icon()->tip, "星岚感知");

  ASSERT_TRUE(f.AwaitRequest("/dad-ozo/version.php"));
  ASSERT_TRUE(f.AwaitRequest("/dad-ozo/account.php"));
  // This first version request has no c= part and the account request carries startup=1; the timed
  // repeats in the next test drop startup=1 and add c=.
  EXPECT_THAT(f.Requests(), Contains("GET /dad-ozo/version.php?os=linux HTTP/1.0"));
  EXPECT_THAT(f.Requests(), Contains("GET /dad-ozo/account.php?k=1&startup=1&v=" + util::VersionText() + " HTTP/1.0"));

  // The realtime channel logs in with the uid once the server asks.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.realtime.Connections() == 1; }));
  f.realtime.Send(0, "{\"type\":\"login\"}\n");
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.realtime.LineCount(0) >= 1; }));
  EXPECT_THAT(f.realtime.Lines(0).front(), HasSubstr(kUid));

  // The start-up segment test: the PC's score, the draws, then the verdicts of the run.
  EXPECT_EQ(f.host_checks, 1);
  EXPECT_EQ(f.session().state().scores.lan, 93);
  EXPECT_GE(f.session().state().scores.isp, 92);
  EXPECT_LE(f.session().state().scores.isp, 95);
  EXPECT_GE(f.session().state().scores.idc, 82);
  EXPECT_LE(f.session().state().scores.idc, 84);
  ASSERT_TRUE(f.AwaitSegmentVerdict());
  EXPECT_EQ(f.Text("lanscore"), "<f 9><c 00FF00>良好</c></f>");
}

// The account refresh is due 1800 s after start-up: at 1799 s only the start-up request exists,
// and one more second brings a request without startup=1. The version check comes 1800 s after
// that, now with c=<uid>, and it is the only request with c=.
TEST(UIFrame, PeriodicRequestsFollowTheirTimers) {
  FrameFixture f;
  f.Start();
  ASSERT_TRUE(f.AwaitRequest("startup=1"));
  const auto count = [&](const std::string& part) {
    int n = 0;
    for (const auto& line : f.Requests()) n += line.find(part) != std::string::npos;
    return n;
  };
  f.ui.loop.AdvanceBy(1799s);
  // A predicate that is never true makes RunUntil simply run the loop for 200 ms, long enough for
  // any request sent at 1799 s to show up.
  f.ui.loop.RunUntil([] { return false; }, 200ms);
  EXPECT_EQ(count("/dad-ozo/account.php"), 1);
  f.ui.loop.AdvanceBy(1s);
  ASSERT_TRUE(f.AwaitRequest("GET /dad-ozo/account.php?k=1&v=" + util::VersionText() + " "));
  f.ui.loop.AdvanceBy(1800s);
  ASSERT_TRUE(f.AwaitRequest(std::string("GET /dad-ozo/version.php?os=linux&c=") + kUid + " "));
  EXPECT_EQ(count("&c="), 1);
}

// Over 59 one-second ticks, second s shows 60 - s once s passes 10: second 11 shows 49 and second
// 59 shows 1, so 49 texts are collected and the mode is still idle. At second 60 the label clears
// and an advanced test starts with its list type, the loading state, a 36-character id, page 6 and
// exactly one t=advance request.
TEST(UIFrame, TheCountdownShowsFortyNineToOneThenStartsTheAdvancedTest) {
  FrameFixture f;
  f.Answer("/dad-ozo/task.php", kNoAnswer);  // the loading page stays while the list is awaited
  f.Start(/*autotask=*/true);
  std::vector<std::string> texts;
  for (int second = 1; second <= 59; ++second) {
    f.ui.loop.AdvanceBy(1s);
    if (!f.Text("autotips").empty()) texts.push_back(f.Text("autotips"));
  }
  ASSERT_EQ(texts.size(), 49u);
  EXPECT_EQ(texts.front(), "49秒后自动测试...");
  EXPECT_EQ(texts.back(), "1秒后自动测试...");
  EXPECT_EQ(f.session().state().test_mode, session::TestMode::kIdle);

  f.ui.loop.AdvanceBy(1s);
  EXPECT_EQ(f.Text("autotips"), "");
  EXPECT_EQ(f.session().state().test_mode, session::TestMode::kAdvanced);
  EXPECT_EQ(f.session().state().list_type, "download_advance");
  EXPECT_EQ(f.session().state().load_state, session::LoadState::kLoading);
  EXPECT_EQ(f.session().state().test_id.size(), 36u);
  EXPECT_EQ(f.Page(), 6);
  ASSERT_TRUE(f.AwaitRequest("GET /dad-ozo/task.php?t=advance HTTP/1.0"));
  // One automatic start, not one per later tick.
  f.ui.loop.AdvanceBy(5s);
  int lists = 0;
  for (const auto& line : f.Requests()) lists += line.find("t=advance") != std::string::npos;
  EXPECT_EQ(lists, 1);
}

TEST(UIFrame, WithoutAutotaskThereIsNoCountdown) {
  FrameFixture f;
  f.Start(/*autotask=*/false);
  f.ui.loop.AdvanceBy(120s);
  EXPECT_EQ(f.Text("autotips"), "");
  EXPECT_EQ(f.session().state().test_mode, session::TestMode::kIdle);
}

// The click table, row by row, from a window just started and shown on the page that holds the
// control.
TEST(UIFrame, ClicksOnTheWindow) {
  struct Case {
    const char* name;
    int before;                // the page shown before the click
    bool connected;
    int page;                  // after the click
    session::TestMode mode;
    const char* request;       // a request the click must send; null: none
    const char* message_box;   // the box it shows; null: none
  };
  // bt_main_simple and bt_main_advance appear twice online, once for the task-list request and
  // once for a request carrying their test type. Offline, each appears once, stays on page 1 and
  // shows one stop box. closebtn sends type=hidewindow and stays on page 0.
  const Case cases[] = {
      {"op_self", 0, true, 2, session::TestMode::kIdle, nullptr, nullptr},
      {"op_report", 2, true, 0, session::TestMode::kIdle, nullptr, nullptr},
      {"op_app", 0, true, 6, session::TestMode::kSelfChosenList, "GET /dad-ozo/task.php?t=diy HTTP", nullptr},
      {"bt_main_diy", 1, true, 6, session::TestMode::kSelfChosenList, "&&type=diytest", nullptr},
      {"bt_main_simple", 1, true, 6, session::TestMode::kSimple, "GET /dad-ozo/task.php?t=simple HTTP", nullptr},
      {"bt_main_simple", 1, true, 6, session::TestMode::kSimple, "&&type=simpletest", nullptr},
      {"bt_main_advance", 1, true, 6, session::TestMode::kAdvanced, "GET /dad-ozo/task.php?t=advance HTTP", nullptr},
      {"bt_main_advance", 1, true, 6, session::TestMode::kAdvanced, "&&type=advancetest", nullptr},
      {"bt_main_simple", 1, false, 1, session::TestMode::kIdle, nullptr, "网络未连接"},
      {"bt_main_advance", 1, false, 1, session::TestMode::kIdle, nullptr, "网络未连接"},
      {"bt_segtest", 0, true, 0, session::TestMode::kIdle, nullptr, nullptr},
      {"closebtn", 0, true, 0, session::TestMode::kIdle, "&&type=hidewindow", nullptr},
  };
  // A fresh fixture per case keeps requests, message boxes and session state from carrying over.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.connected ? "" : " offline"));
    FrameFixture f;
    f.connected = c.connected;
    f.Start();
    f.frame->ShowFromTray();
    f.frame->FindControl<uikit::TabLayout>("switch")->SelectItem(c.before);
    ASSERT_TRUE(f.ui.backend.Click(*f.frame, c.name));
    // Before any answer: a list that arrives moves on to the run page.
    EXPECT_EQ(f.Page(), c.page);
    EXPECT_EQ(f.session().state().test_mode, c.mode);
    if (c.request != nullptr) {
      EXPECT_TRUE(f.AwaitRequest(c.request));
    }
    if (c.message_box != nullptr) {
      ASSERT_EQ(f.ui.backend.message_boxes().size(), 1u);
      EXPECT_EQ(f.ui.backend.message_boxes()[0].text, c.message_box);
      EXPECT_EQ(f.ui.backend.message_boxes()[0].caption, "提示信息");
      EXPECT_EQ(f.ui.backend.message_boxes()[0].icon, uikit::MessageBoxIcon::kStop);
    } else {
      EXPECT_TRUE(f.ui.backend.message_boxes().empty());
    }
  }
}

// op_app sets list type download_diy and the loading state, shows result and hides tips and
// bt_test. A second click replaces the 36-character test id, so each start gets its own id.
TEST(UIFrame, ASelfChosenListStartsWithANewTestIdAndTheLoadingPage) {
  FrameFixture f;
  f.Start();
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_app"));
  const std::string first = f.session().state().test_id;
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(f.session().state().list_type, "download_diy");
  EXPECT_EQ(f.session().state().load_state, session::LoadState::kLoading);
  EXPECT_TRUE(f.ui.backend.IsShown(*f.frame, "result"));
  EXPECT_FALSE(f.ui.backend.IsShown(*f.frame, "tips"));
  EXPECT_FALSE(f.ui.backend.IsShown(*f.frame, "bt_test"));
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_app"));
  EXPECT_NE(f.session().state().test_id, first);
}

// Each quick pick's tooltip holds its host, and the click copies that text into diyurl, replacing
// the previous pick's text.
TEST(UIFrame, AQuickPickFillsTheHostFieldFromItsTooltip) {
  FrameFixture f;
  f.Start();
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_self"));
  for (const char* pick : {"bt_163", "bt_baidu", "bt_sohu", "bt_xunlei", "bt_happy", "bt_sina"}) {
    SCOPED_TRACE(pick);
    const std::string host = f.frame->FindControl(pick)->tooltip();
    ASSERT_FALSE(host.empty());
    ASSERT_TRUE(f.ui.backend.Click(*f.frame, pick));
    EXPECT_EQ(f.Text("diyurl"), host);
  }
}

// DrainPosted runs the work that the key press or click posted before the checks, so a close or
// minimise handled later is still seen.
TEST(UIFrame, MinimiseButtonMinimisesAndEscNeverCloses) {
  FrameFixture f;
  f.Start();
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.ui.backend.PressKey(*f.frame, uikit::kKeyEscape));
  f.ui.loop.DrainPosted();
  EXPECT_FALSE(f.frame->closed());
  EXPECT_TRUE(f.frame->IsWindowVisible());
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "minbtn"));
  f.ui.loop.DrainPosted();
  EXPECT_EQ(f.frame->GetWindowState(), uikit::WindowState::kMinimized);
}

TEST(UIFrame, TheWindowSystemsCloseBoxHidesInsteadOfEnding) {
  FrameFixture f;
  f.Start();
  f.frame->ShowFromTray();
  f.frame->OnCloseRequest();
  f.ui.loop.DrainPosted();
  EXPECT_FALSE(f.frame->closed());
  EXPECT_FALSE(f.frame->IsWindowVisible());
}

// A terminal that writes its arguments where the test can read them.
void InstallFakeTerminal(const FrameFixture& f, const std::filesystem::path& record) {
  std::filesystem::create_directories(f.dir.path() / "path");
  const auto script = f.dir.path() / "path/x-terminal-emulator";
  // printf writes each argument on its own line to a .tmp file and mv then renames it, so the
  // record appears complete and the exists() wait never sees half an argument list.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << record.string() << ".tmp && mv "
                        << record.string() << ".tmp " << record.string() << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

// Alt+T launches the terminal with -e and the executable under executable_dir. The test waits on
// the record file because the script runs as a separate process.
TEST(UIFrame, AltTOpensNetprobeInTheDesktopsTerminal) {
  FrameFixture f;
  const auto record = f.dir.path() / "terminal-args";
  InstallFakeTerminal(f, record);
  f.Start();
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.ui.backend.PressKey(*f.frame, 'T', /*alt=*/true));
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return std::filesystem::exists(record); }));
  EXPECT_EQ(testing_support::ReadFile(record), "-e\n" + f.services.executable_dir + "/netprobe\n");
}

// With no terminal found, Alt+T logs one line and does nothing more: no message box appears and
// the window stays shown.
TEST(UIFrame, WithoutATerminalAltTOnlyLogs) {
  testing_support::OwnLog log;
  FrameFixture f;
  f.Start();
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.ui.backend.PressKey(*f.frame, 'T', /*alt=*/true));
  EXPECT_EQ(log.Count("no terminal (x-terminal-emulator) to open netprobe in"), 1u);
  EXPECT_TRUE(f.ui.backend.message_boxes().empty());
  EXPECT_TRUE(f.frame->IsWindowVisible());
  // T without Alt is only a letter.
  ASSERT_TRUE(f.ui.backend.PressKey(*f.frame, 'T'));
  EXPECT_EQ(log.Count("no terminal"), 1u);
}

TEST(UIFrame, ASkinWithoutTheRequiredControlsIsReportedAndTheClientStillRuns) {
  testing_support::OwnLog log;
  FrameFixture f;
  // Registered under kClientSkin before Start, so the frame builds from this layout, which has
  // only a version label.
  f.ui.toolkit.AddZipResource(
      uikit::testing::kClientSkin,
      *uikit::SkinArchive::Open(uikit::testing::MakeZip(
          {{"skin/frame.xml", "<Window size=\"400,300\"><VerticalLayout><Label name=\"version\"/></VerticalLayout></Window>"}})));
  f.Start();
  // Required controls absent from the skin are listed and each is logged once. ie is absent too
  // but optional, and version is present, so neither is listed.
  EXPECT_THAT(f.frame->missing_controls(), Contains("bt_test"));
  EXPECT_THAT(f.frame->missing_controls(), Contains("switch"));
  EXPECT_THAT(f.frame->missing_controls(), ::testing::Not(Contains("version")));
  EXPECT_THAT(f.frame->missing_controls(), ::testing::Not(Contains("ie"))) << "optional";
  EXPECT_EQ(log.Count("the skin has no control \"lanscore\" that the main window needs"), 1u);
  // Timers and verdicts find no labels, and nothing breaks.
  f.ui.loop.AdvanceBy(5s);
  f.session().handle().Post(diag::kMsgSegmentDone);
  f.ui.loop.DrainPosted();
  EXPECT_EQ(f.Text("version"), util::VersionText());
}

// Without a configuration, Start registers first, and reg.php answers with a configuration that
// points at the local server with uid U0123. The RegInit dialog runs modally, and the WhenModal
// hook runs the loop until the config file exists. The frame then hides as usual, an uninstall
// command line is written, and the normal version check follows.
TEST(UIFrame, AFirstStartRegistersThenDoesItsStartUpWork) {
  FrameFixture f;
  f.Answer("/dad-ozo/reg.php", ConfigText("http://127.0.0.1:" + f.web.port(), "U0123"));
  f.ui.backend.WhenModal([&](uikit::WindowImplBase& dialog) {
    EXPECT_EQ(dialog.GetWindowClassName(), "RegInit");
    // Let the real download arrive before the dialog's ticks run on the virtual clock.
    f.ui.loop.RunUntil([&] { return std::filesystem::exists(f.services.registration.config_path); });
  });
  f.Start(/*autotask=*/false, /*with_config=*/false);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.frame->hidden(); }));
  EXPECT_EQ(f.session().config().account_uid, "U0123");
  EXPECT_EQ(testing_support::ReadFile(f.services.registration.uninstall_path),
            "wget -q -O /dev/null \"http://127.0.0.1:" + f.web.port() +
                "/dad-ozo/reg.php?action=uninstall&uuid=U0123\"");
  EXPECT_THAT(f.Requests(), Contains("GET /dad-ozo/reg.php?uuid=52-54-00-12-34-56&adapternum=0&mgtport=0 HTTP/1.0"));
  ASSERT_TRUE(f.AwaitRequest("GET /dad-ozo/version.php?os=linux HTTP/1.0"));
}

// A failed registration answered No ends the client within 60 s of virtual time after exactly one
// box. No timer is pending, only registration requests were sent, and there is no realtime
// connection and no host check, so none of the main window's start-up ran.
TEST(UIFrame, DecliningToRetryRegistrationEndsBeforeAnyTimerOrRequest) {
  FrameFixture f;
  f.Answer("/dad-ozo/reg.php", "HTTP/1.0 500 Internal Server Error\r\n\r\n");
  // Queued before Start so it answers the retry box whenever that box appears.
  f.ui.backend.AnswerNextMessageBox(uikit::kIdNo);
  f.Start(/*autotask=*/true, /*with_config=*/false);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.ui.loop.Quitting(); }, 60s));
  ASSERT_EQ(f.ui.backend.message_boxes().size(), 1u);
  EXPECT_EQ(f.ui.backend.message_boxes()[0].text, "因网络繁忙软件注册失败,请重试");
  EXPECT_FALSE(f.ui.loop.NextTimerDue().has_value()) << "no timer of the main window";
  for (const auto& line : f.Requests()) EXPECT_THAT(line, HasSubstr("/dad-ozo/reg.php")) << "only registrations";
  EXPECT_EQ(f.realtime.Connections(), 0u);
  EXPECT_EQ(f.host_checks, 0);
}

}  // namespace
}  // namespace ui::testing

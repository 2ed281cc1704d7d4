// Task lists through the window: the run page, runs through engine programs, uploads, verdicts
// and the lists the server pushes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "frame_fixture.h"
#include "network/http_result_list.h"
#include "tasks/result_spool.h"
#include "support/own_log.h"
#include "uikit/button.h"

namespace ui::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Counts the recorded request lines that contain part; each comparison adds 1 for a match and 0
// otherwise, so a line counts once however often part occurs in it, and a part such as "t=advance"
// matches any line that holds it anywhere.
int Count(FrameFixture& f, const std::string& part) {
  int n = 0;
  for (const auto& line : f.Requests()) n += line.find(part) != std::string::npos;
  return n;
}

// Each run test gets a fresh FrameFixture whose server already answers with the task list.
class FrameRuns : public ::testing::Test {
 protected:
  FrameRuns() {
    // Done in the constructor so the list is served before any test body calls Start.
    f.ServeTaskList();
  }
  FrameFixture f;
};

TEST_F(FrameRuns, AnAdvancedTestRunsEveryTaskUploadsItAndShowsTheVerdicts) {
  f.Start();
  f.frame->ShowFromTray();
  // Item 1 of the switch layout is selected directly, not through a tab click, before the advanced
  // button is clicked.
  f.frame->FindControl<uikit::TabLayout>("switch")->SelectItem(1);
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_main_advance"));
  // Read right after the click; every upload and verdict request below must carry this id as
  // groupid.
  const std::string test_id = f.session().state().test_id;
  // A non-empty score label marks that the verdicts are shown; uploads may still be pending, hence
  // the separate wait below.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !f.Text("score").empty(); }));
  // Uploads run beside the verdict requests; the last may still be on its way.
  const std::string upload = "POST /dad-ozo/upload.php?k=1&groupid=" + test_id + " ";
  // Waiting for at least three, not exactly three, lets the next assertion catch a fourth upload
  // instead of only timing out.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.FullRequests(upload).size() >= 3; }));
  const auto uploads = f.FullRequests(upload);
  ASSERT_EQ(uploads.size(), 3u);
  // Each goes on its own once its result is safely on disk, so two that end close together may
  // arrive in either order.
  EXPECT_THAT(uploads, ::testing::UnorderedElementsAre(HasSubstr("\r\n\r\nlog=ping 127.0.0.1 -i 1\n"),
                                                       HasSubstr("\r\n\r\nlog=ping 127.0.0.2 -i 2 -c 3\n"),
                                                       HasSubstr("\r\n\r\nlog=http http://127.0.0.1/ -i 3\n")));
  // One verdict request per group, gid 7 and gid 8; a count above 1 would mean a group was asked
  // twice.
  EXPECT_EQ(Count(f, "GET /dad-ozo/group.php?k=1&gid=7&groupid=" + test_id + "&type=download_advance "), 1);
  EXPECT_EQ(Count(f, "GET /dad-ozo/group.php?k=1&gid=8&groupid=" + test_id + "&type=download_advance "), 1);

  // Page index 3 is the page the verdicts are written to.
  EXPECT_EQ(f.Page(), 3);
  EXPECT_EQ(f.Text("comment_gid_7"), "良好");
  EXPECT_EQ(f.Text("comment_gid_8"), "一般");
  EXPECT_EQ(f.Text("kpi_gid_7"), "时延 3 毫秒");
  EXPECT_EQ(f.frame->FindControl("ico_gid_7")->bk_image().file, "img\\bt_speed_L1.png");
  EXPECT_EQ(f.frame->FindControl("ico_gid_8")->bk_image().file, "img\\bt_speed_L2.png");
  EXPECT_TRUE(f.ui.backend.IsShown(*f.frame, "help_gid_7")) << "a verdict with a help page shows its button";
  // Overall (90 + 69) / 2 = 79.
  EXPECT_EQ(f.Text("score"), "中等");
  EXPECT_EQ(f.Text("bt_test"), "返回");
  EXPECT_TRUE(f.frame->FindControl("bt_segtest")->visible());
  EXPECT_EQ(f.Text("result_tips"), "");
  // A run started by hand must not leave the session marked busy with an automatic run.
  EXPECT_FALSE(f.session().auto_busy());
  // The segment-score report follows the verdicts, so it is awaited rather than counted.
  ASSERT_TRUE(f.AwaitRequest("&action=segtest&&lan=93&isp="));
}

// Results the server refused wait in the spool: the run page counts them where its rating
// would be, the tray's tooltip counts them too, and once they are delivered the run is rated.
TEST_F(FrameRuns, ResultsTheServerRefusedAreCountedUntilDeliveredAndThenTheRunIsRated) {
  // The spool keeps refused results on disk under the test directory; it is set before Start so
  // the runs use it.
  f.services.runs.spool = std::make_shared<tasks::ResultSpool>(f.dir.path() / "upload" / "spool");
  // Every upload gets a 500 until this answer is replaced further down.
  f.Answer("upload.php", "HTTP/1.0 500 Internal Server Error\r\n\r\n");
  f.Start();
  f.frame->ShowFromTray();
  f.frame->FindControl<uikit::TabLayout>("switch")->SelectItem(1);
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_main_advance"));
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !f.Text("score").empty(); }));
  // With three results held back, the score label shows their count in place of a rating.
  EXPECT_EQ(f.Text("score"), "3个结果待上传");
  // The server judged the groups without their results: the rows say that they wait.
  EXPECT_EQ(f.Text("comment_gid_7"), "待上传");
  EXPECT_EQ(f.Text("comment_gid_8"), "待上传");
  // A waiting row gets the L4 icon; after delivery the same row goes back to L1.
  EXPECT_EQ(f.frame->FindControl("ico_gid_7")->bk_image().file, "img\\bt_speed_L4.png");
  EXPECT_TRUE(f.frame->FindControl("score")->visible());
  EXPECT_EQ(f.Text("bt_test"), "返回");
  EXPECT_EQ(f.Text("result_tips"), "");
  // The tooltip gains a second line with the waiting count and drops back to the bare title once
  // all are delivered.
  EXPECT_EQ(f.ui.backend.tray_icon()->tip, "星岚感知\n3个测试结果等待上传");
  EXPECT_EQ(Count(f, "&action=segtest"), 0) << "segment scores reported for a run the server did not judge whole";

  // From here uploads succeed, so the spool's next retry can deliver all three.
  f.Answer("upload.php", "ok");
  f.ui.loop.AdvanceBy(36s);  // the first pause, at its longest
  // Delivery leads to the run being rated, with the same rating the test whose uploads succeed at
  // once expects.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.Text("score") == "中等"; }));
  EXPECT_EQ(f.Text("comment_gid_7"), "良好");
  EXPECT_EQ(f.frame->FindControl("ico_gid_7")->bk_image().file, "img\\bt_speed_L1.png");
  EXPECT_EQ(f.ui.backend.tray_icon()->tip, "星岚感知");
  ASSERT_TRUE(f.AwaitRequest("&action=segtest&&lan=93&isp="));
}

TEST_F(FrameRuns, TheAutomaticRunKeepsItsVerdictsUntilTheLastHasArrived) {
  // No ShowFromTray here: the automatic test starts from the count-down once 60 s have passed.
  f.Start(/*autotask=*/true);
  f.ui.loop.AdvanceBy(60s);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !f.Text("score").empty(); }));
  EXPECT_EQ(f.Text("score"), "中等") << "the last group's verdict counted";
  // The run thread's end and the last verdict's answer come from two threads, in either order:
  // the run is over once both are in, and only then is the next test's timer armed.
  EXPECT_TRUE(f.ui.loop.RunUntil([&] { return !f.session().auto_busy(); }));
  // The next automatic test follows after the configured interval.
  const int lists = Count(f, "t=advance");
  // The served list's interval is 3600 s, so 3599 s after the run no new list request may appear.
  f.ui.loop.AdvanceBy(3599s);
  EXPECT_EQ(Count(f, "t=advance"), lists);
  // The last second completes the 3600 s, and the next list request must follow.
  f.ui.loop.AdvanceBy(1s);
  ASSERT_TRUE(f.AwaitRequest("t=advance") && f.ui.loop.RunUntil([&] { return Count(f, "t=advance") == lists + 1; }));
}

// The configuration comes from the wire: a period of 0 must not run tests back to back.
TEST_F(FrameRuns, AnIntervalBelowAMinuteIsTakenAsAMinute) {
  // Captures the program's log lines for the warning checks below.
  testing_support::OwnLog log;
  std::string list = kTaskList;
  // interval="3600" is 15 characters, so replacing exactly 15 from its start swaps in interval="0"
  // and leaves the rest of the list untouched.
  list.replace(list.find("interval=\"3600\""), 15, "interval=\"0\"");
  f.Answer("/dad-ozo/task.php", list);
  f.WriteConfig(/*autotask=*/true);
  std::string config = testing_support::ReadFile(f.services.registration.config_path);
  // Same edit in the config file written for the automatic mode, so the value read at Start is 0.
  config.replace(config.find("interval=\"3600\""), 15, "interval=\"0\"");
  f.dir.Write("config/config.xml", config);
  // Start reads the edited interval: exactly one warning is expected, naming 0 s raised to 60 s.
  f.Start(/*autotask=*/true, /*with_config=*/false);
  EXPECT_EQ(log.Count("[W]"), 1u) << log.Text();
  EXPECT_EQ(log.Count("] the configured test interval of 0 s is below 60 s; 60 s it is ["), 1u) << log.Text();
  // The first automatic test still waits out its 60 s count-down.
  f.ui.loop.AdvanceBy(60s);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !f.Text("score").empty() && !f.session().auto_busy(); }));
  const int lists = Count(f, "t=advance");
  f.ui.loop.AdvanceBy(59s);
  // A predicate that is never true just runs the loop for 200 ms, giving a request that must not
  // happen time to show up.
  f.ui.loop.RunUntil([] { return false; }, 200ms);
  EXPECT_EQ(Count(f, "t=advance"), lists);
  // The 60th second after the run, the raised minimum, brings the next list request.
  f.ui.loop.AdvanceBy(1s);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return Count(f, "t=advance") == lists + 1; }));
}

TEST_F(FrameRuns, ASelfChosenListWaitsForThePicksAndRefusesAnEmptyChoice) {
  f.Start();
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_app"));
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.session().state().load_state == session::LoadState::kShown; }));
  EXPECT_EQ(f.Text("bt_test"), "测 试");
  EXPECT_TRUE(f.ui.backend.IsShown(*f.frame, "check_tid_1"));
  // Clicking each box unticks it, so all three start ticked; the next line confirms none remains
  // selected.
  for (const char* box : {"check_tid_1", "check_tid_2", "check_tid_3"}) ASSERT_TRUE(f.ui.backend.Click(*f.frame, box));
  EXPECT_FALSE(f.session().state().shown_list->any_task_selected);
  // With nothing selected, the test button opens a stop message box instead of starting a run.
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_test"));
  ASSERT_EQ(f.ui.backend.message_boxes().size(), 1u);
  EXPECT_EQ(f.ui.backend.message_boxes()[0].text, "请选择至少一个任务");
  EXPECT_EQ(f.ui.backend.message_boxes()[0].icon, uikit::MessageBoxIcon::kStop);

  // Task 2 alone: its group runs both tasks and uploads task 2 only.
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "check_tid_2"));
  // Only task 2 is ticked now; the run starts at once and the button turns into cancel.
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_test"));
  EXPECT_EQ(f.Text("bt_test"), "取 消");
  EXPECT_EQ(f.session().state().test_mode, session::TestMode::kSelfChosenRun);
  EXPECT_TRUE(f.session().manual_busy());
  EXPECT_EQ(f.frame->FindControl("gid8"), nullptr) << "a group without a ticked task loses its row";
  EXPECT_EQ(f.frame->FindControl("check_tid_2"), nullptr);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.Text("bt_test") == "返回"; }));
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !f.FullRequests("POST /dad-ozo/upload.php").empty(); }));
  // A further 200 ms so that a second upload would be caught by the size check below.
  f.ui.loop.RunUntil([] { return false; }, 200ms);
  const auto uploads = f.FullRequests("POST /dad-ozo/upload.php");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_THAT(uploads[0], HasSubstr("log=ping 127.0.0.2 -i 2 -c 3"));
  // The self-chosen run asks for its verdict with type download_diy, once.
  EXPECT_EQ(Count(f, "&type=download_diy "), 1);
  EXPECT_FALSE(f.session().manual_busy());
}

TEST_F(FrameRuns, CancelStopsTheRunAndSaysSo) {
  // The ping engine writes a marker file and then sleeps 30 s, so the test knows when the run has
  // begun and the run cannot end by itself before it is cancelled.
  f.InstallEngine("ping", "touch " + (f.dir.path() / "started").string() + "; exec sleep 30");
  f.Start();
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_app"));
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.session().state().load_state == session::LoadState::kShown; }));
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_test"));
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return std::filesystem::exists(f.dir.path() / "started"); }));
  // The second click on the same button, a cancel while the run is under way, stops it.
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_test"));
  EXPECT_EQ(f.Text("result_tips"), "测试已取消");
  EXPECT_FALSE(f.ui.backend.IsShown(*f.frame, "bt_test"));
  ASSERT_EQ(f.ui.backend.message_boxes().size(), 1u);
  EXPECT_EQ(f.ui.backend.message_boxes()[0].text, "操作已取消,请重新测试");
  EXPECT_EQ(f.ui.backend.message_boxes()[0].icon, uikit::MessageBoxIcon::kInformation);
  EXPECT_FALSE(f.session().manual_busy());
  // The rows turn to the cancelled text later than the click; gid 8 is awaited, then gid 7 is
  // checked directly.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.Text("comment_gid_8") == "取消"; }));
  EXPECT_EQ(f.Text("comment_gid_7"), "取消");
  EXPECT_TRUE(f.FullRequests("POST /dad-ozo/upload.php").empty());
}

TEST_F(FrameRuns, AListThatCannotBeFetchedRunsNothing) {
  testing_support::OwnLog log;
  // The list request fails with a 404.
  f.Answer("/dad-ozo/task.php", "HTTP/1.0 404 Not Found\r\n\r\n");
  f.Start();
  f.frame->ShowFromTray();
  f.frame->FindControl<uikit::TabLayout>("switch")->SelectItem(1);
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_main_simple"));
  // load_state still reaches kShown although the list could not be fetched.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.session().state().load_state == session::LoadState::kShown; }));
  EXPECT_EQ(f.Page(), 3);
  EXPECT_EQ(log.Count("the task list could not be fetched; nothing runs"), 1u);
  EXPECT_FALSE(f.session().auto_busy());
  EXPECT_TRUE(f.frame->FindControl("bt_segtest")->visible()) << "the report page's button waits for no run";
  // 300 ms of loop time for any stray POST to appear.
  f.ui.loop.RunUntil([] { return false; }, 300ms);
  EXPECT_TRUE(f.FullRequests("POST").empty());
}

TEST_F(FrameRuns, APushedListRunsEveryTaskWithAnRtTestIdAndNoVerdict) {
  f.Answer("/pushed.php", kTaskList);
  f.Start(/*autotask=*/true);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.realtime.Connections() == 1; }));
  // Every push test sends login before any order on connection 0.
  f.realtime.Send(0, "{\"type\":\"login\"}\n");
  // The URL points at the fixture's web server, which answers /pushed.php with kTaskList.
  f.realtime.Send(0, "{\"type\":\"pushtask\",\"value\":\"http://127.0.0.1:" + f.web.port() + "/pushed.php?n=1\"}\n");
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.FullRequests("POST /dad-ozo/upload.php").size() == 3; }));
  const auto uploads = f.FullRequests("POST /dad-ozo/upload.php");
  // A pushed run's test id starts with RT-.
  EXPECT_THAT(uploads[0], HasSubstr("&groupid=RT-"));
  // No group.php request means no verdict was asked for.
  EXPECT_EQ(Count(f, "/dad-ozo/group.php"), 0);
  // Its end restarts the count-down at 180 seconds.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.session().state().countdown == 180; }));
}

// Every order could come from whoever sits on the path: one fetch at a time, and of the
// orders that came meanwhile only the newest is fetched after it.
TEST_F(FrameRuns, PushedListsAreFetchedOneAtATimeTheNewestWaitingOrderNext) {
  testing_support::OwnLog log;
  f.Answer("/pushed.php", kTaskList);
  // The trailing space makes the hold match only n=1, keeping that fetch in flight while the flood
  // arrives; the later n=40 fetch is not held.
  f.Hold("/pushed.php?n=1 ");
  f.Start();
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.realtime.Connections() == 1; }));
  const std::string url = "http://127.0.0.1:" + f.web.port() + "/pushed.php?n=";
  auto push = [&](int n) { return "{\"type\":\"pushtask\",\"value\":\"" + url + std::to_string(n) + "\"}\n"; };
  f.realtime.Send(0, "{\"type\":\"login\"}\n" + push(1));
  ASSERT_TRUE(f.AwaitRequest("GET /pushed.php?n=1 "));
  std::string flood;
  // Thirty-nine orders, n=2 to n=40, sent in one write.
  for (int n = 2; n <= 40; ++n) flood += push(n);
  f.realtime.Send(0, flood);
  // Each newer order replaces the waiting one, so the line for 40 replacing 39 marks the end of
  // the flood.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return log.Count("] pushed list " + url + "40 replaces " + url + "39,") == 1; }));
  EXPECT_EQ(log.Count("] pushed list " + url + "2 waits for the fetch in flight ["), 1u);
  // From 3 replacing 2 to 40 replacing 39 there are 38 replacements, each naming an order that
  // waited.
  EXPECT_EQ(log.Count(", which waited for the fetch in flight ["), 38u);
  EXPECT_EQ(Count(f, "/pushed.php"), 1) << "one fetch in flight, not one a line";

  // Releasing n=1 gives its three uploads, then n=40 is fetched and adds three more: six in all.
  f.Release();
  ASSERT_TRUE(f.AwaitRequest("GET /pushed.php?n=40 "));
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.FullRequests("POST /dad-ozo/upload.php").size() == 6; }));
  EXPECT_EQ(Count(f, "/pushed.php"), 2);
}

TEST_F(FrameRuns, ADelayedTaskWaitsItsDelayAndForAQuietLine) {
  f.Answer("/delayed.php", kTaskList);
  // With an uptime_ms of 1801 the delayed fetch is due after 1 s, one of the pairs checked in
  // DelaysFollowTheUptime.
  f.uptime_ms = 1801;  // one second of delay
  // 60000 counts as busy here; 51199, set further down, counts as quiet.
  f.traffic = 60000;   // bytes a second on the main adapter: the user is busy
  f.Start();
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.realtime.Connections() == 1; }));
  // Three seconds let the traffic rate be sampled before any order arrives.
  f.ui.loop.AdvanceBy(3s);
  EXPECT_EQ(f.session().state().traffic_rate, 60000u);
  f.realtime.Send(0, "{\"type\":\"login\"}\n");
  const std::string url = "http://127.0.0.1:" + f.web.port() + "/delayed.php";
  f.realtime.Send(0, "{\"type\":\"delaytask\",\"value\":\"" + url + "?first\"}\n");
  f.realtime.Send(0, "{\"type\":\"delaytask\",\"value\":\"" + url + "?second\"}\n");
  // The second delayed order replaces the first; only its URL is kept.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.session().state().delayed_task_url == url + "?second"; }));

  // One second for the delay, then a minute for the first deferral, with the line still busy.
  f.ui.loop.AdvanceBy(1s);
  f.ui.loop.AdvanceBy(60s);
  f.ui.loop.RunUntil([] { return false; }, 200ms);
  EXPECT_EQ(Count(f, "/delayed.php"), 0) << "a busy line defers the fetch by a minute, again and again";

  // At 51199 bytes a second the line counts as quiet, so the next minute's check fetches.
  f.traffic = 51199;
  f.ui.loop.AdvanceBy(60s);
  ASSERT_TRUE(f.AwaitRequest("GET /delayed.php?second "));
  // The replaced first order is never fetched.
  EXPECT_EQ(Count(f, "/delayed.php?first"), 0);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.FullRequests("POST /dad-ozo/upload.php").size() == 3; }));
}

TEST(FramePush, DelaysFollowTheUptime) {
  // Pairs of uptime_ms and the seconds until the delayed fetch: 1801 gives 1, 3599 gives 1799,
  // 1800 gives 0, the amount by which uptime passes 1800 in each case.
  for (auto [uptime, fetched_after] : {std::pair{1801u, 1}, std::pair{3599u, 1799}, std::pair{1800u, 0}}) {
    SCOPED_TRACE(uptime);
    FrameFixture f;
    f.uptime_ms = uptime;
    f.Start();
    ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.realtime.Connections() == 1; }));
    f.realtime.Send(0, "{\"type\":\"login\"}\n");
    f.realtime.Send(0, "{\"type\":\"delaytask\",\"value\":\"http://127.0.0.1:" + f.web.port() + "/later.php\"}\n");
    ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !f.session().state().delayed_task_url.empty(); }));
    // Without a delay the fetch follows the next 1 s advance; otherwise one second short of the
    // delay must show no request.
    if (fetched_after > 0) {
      f.ui.loop.AdvanceBy(std::chrono::seconds(fetched_after - 1));
      f.ui.loop.RunUntil([] { return false; }, 100ms);
      EXPECT_EQ(Count(f, "/later.php"), 0);
    }
    f.ui.loop.AdvanceBy(1s);
    EXPECT_TRUE(f.AwaitRequest("GET /later.php "));
  }
}

TEST(FramePush, ReconfigRemovesTheFileButTheLoadedConfigurationStays) {
  FrameFixture f;
  f.Start();
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.realtime.Connections() == 1; }));
  // A reconfig order with an empty value deletes the config file.
  f.realtime.Send(0, "{\"type\":\"login\"}\n{\"type\":\"reconfig\",\"value\":\"\"}\n");
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !std::filesystem::exists(f.services.registration.config_path); }));
  // The configuration already loaded keeps its account uid.
  EXPECT_EQ(f.session().config().account_uid, kUid);
  // 3600 s on, the next list request still carries the uid from the loaded configuration.
  f.ui.loop.AdvanceBy(3600s);
  EXPECT_TRUE(f.AwaitRequest(std::string("&c=") + kUid));
}

}  // namespace
}  // namespace ui::testing

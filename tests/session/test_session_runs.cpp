// Runs that overlap, driven through the session without a window: each run keeps its own test
// id, verdicts, cancel and busy, whatever else starts, ends or answers meanwhile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "session_fixture.h"
#include "support/own_log.h"

namespace session::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// One group of one task.
constexpr const char* kOneTask = R"(<?xml version="1.0" encoding="utf-8"?>
<tasks interval="3600"><route routeid="r1" precmd="" postcmd="">
  <taskgroup type="ping" alias="网络连通" result="时延" gid="7">
    <task alias="门户" weight="1" TID="1" des_url="127.0.0.1" param=""/>
  </taskgroup></route></tasks>
)";

class SessionRuns : public ::testing::Test {
 protected:
  SessionRuns() {
    f.ServeTaskList();
  }

  // An engine that says it started, then waits until the test lets it go (or is stopped).
  void InstallGatedEngine(const std::string& type) {
    const std::string dir = f.dir.path().string();
    const std::string result = dir + "/upload/" + type + ".txt";
    f.InstallEngine(type, "touch " + dir + "/started-" + type + "\nwhile [ ! -e " + dir + "/go ]; do sleep 0.02; done\n" +
                              "echo \"" + type + " $*\" > " + result + ".part && mv " + result + ".part " + result);
  }
  bool AwaitStarted(const std::string& type) {
    return f.Await([&] { return std::filesystem::exists(f.dir.path() / ("started-" + type)); });
  }
  void LetEnginesGo() { f.dir.Write("go", ""); }

  // The uploads' request lines and bodies.
  std::vector<std::string> Uploads() { return f.FullRequests("POST /dad-ozo/upload.php"); }
  bool AwaitUploads(std::size_t count) { return f.Await([&] { return Uploads().size() >= count; }); }

  SessionFixture f;
};

// A trace test that ends while an automatic run goes on leaves that run alone: its engine is
// not stopped, every task is uploaded and the run is rated.
TEST_F(SessionRuns, TheEndOfATraceTestDoesNotStopTheAutomaticRun) {
  InstallGatedEngine("ping");
  f.alive = false;  // no start-up segment run
  f.Start(/*autotask=*/true);
  f.loop.AdvanceBy(50s);
  ASSERT_EQ(f.session->StartTrace(kDestination), TraceStart::kStarted);
  f.loop.AdvanceBy(10s);  // the count-down ends: the automatic test starts
  ASSERT_TRUE(AwaitStarted("ping"));
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::TraceDone>() == 1; }));
  f.loop.AdvanceBy(5s);  // the trace's fifteen seconds are up
  ASSERT_EQ(f.observer.CountOf<event::TraceVerdict>(), 1);
  EXPECT_TRUE(f.session->auto_busy());

  LetEnginesGo();
  ASSERT_TRUE(AwaitUploads(3));
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::RunRated>() == 1; }));
  EXPECT_EQ(f.observer.Last<event::RunRated>()->overall, 79);
  EXPECT_FALSE(f.session->auto_busy());
}

// A pushed test runs under an id of its own: the self-chosen list on the run page keeps its id
// for its uploads and verdict requests.
TEST_F(SessionRuns, APushedTestLeavesTheShownTestIdAlone) {
  f.Answer("/pushed.php", kOneTask);
  f.Start();
  f.session->StartSelfChosenList();
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::TaskListShown>() == 1; }));
  const std::string shown_id = f.session->state().test_id;

  ASSERT_TRUE(f.Await([&] { return f.realtime.Connections() == 1; }));
  f.realtime.Send(0, "{\"type\":\"login\"}\n{\"type\":\"pushtask\",\"value\":\"http://127.0.0.1:" + f.web.port() +
                         "/pushed.php\"}\n");
  ASSERT_TRUE(AwaitUploads(1));
  EXPECT_THAT(Uploads()[0], HasSubstr("&groupid=RT-"));
  EXPECT_EQ(f.session->state().test_id, shown_id);

  ASSERT_TRUE(f.session->StartSelfChosenRun());
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::RunRated>() == 1; }));
  ASSERT_TRUE(AwaitUploads(4));
  const std::vector<std::string> uploads = Uploads();
  for (std::size_t n = 1; n < uploads.size(); ++n) EXPECT_THAT(uploads[n], HasSubstr("&groupid=" + shown_id + " "));
  EXPECT_EQ(f.Count("&groupid=" + shown_id + "&type=download_diy "), 2);
  EXPECT_EQ(f.Count("/dad-ozo/group.php"), 2) << "a verdict request under another test's id";
}

// However a run ends, the busy it held is released, and the page says how it ended; only a run
// whose verdicts all came is rated.
TEST_F(SessionRuns, EveryEndOfARunReleasesItsBusy) {
  struct Case {
    const char* name;
    const char* verdict;  // of group 7
    bool cancel;          // the user cancels while the engine runs
    bool engine;          // an engine program for the group exists
    int rated, unrated;
  };
  const Case cases[] = {
      {"rated", "", false, true, 1, 0},
      {"verdict request failed", "HTTP/1.0 500 Oops\r\n\r\n", false, true, 0, 1},
      {"verdict unreadable", "<result/>", false, true, 0, 1},
      {"cancelled", "", true, true, 0, 0},
      {"engine missing", "HTTP/1.0 404 Not Found\r\n\r\n", false, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::OwnLog log;
    SessionFixture world;
    const std::string dir = world.dir.path().string();
    if (c.engine) {
      world.InstallEngine("ping", "touch " + dir + "/started\nwhile [ ! -e " + dir + "/go ]; do sleep 0.02; done\n"
                                  "echo ping > " + dir + "/upload/ping.txt");
    }
    world.Answer("/dad-ozo/task.php", kOneTask);
    world.Answer("gid=7&", *c.verdict ? c.verdict : Verdict("7", "95").c_str());
    world.Start();
    world.session->StartSelfChosenList();
    ASSERT_TRUE(world.Await([&] { return world.observer.CountOf<event::TaskListShown>() == 1; }));
    ASSERT_TRUE(world.session->StartSelfChosenRun());
    EXPECT_TRUE(world.session->manual_busy());
    if (c.engine) {
      ASSERT_TRUE(world.Await([&] { return std::filesystem::exists(world.dir.path() / "started"); }));
      if (c.cancel) world.session->CancelShownRun();
      world.dir.Write("go", "");
    }
    ASSERT_TRUE(world.Await([&] { return world.Count("/dad-ozo/group.php") == 1 && !world.session->manual_busy(); }))
        << "the run holds the tabs after it ended";
    ASSERT_TRUE(world.Await([&] { return world.observer.CountOf<event::RunEnded>() == 1; }));
    // The verdict's answer is the run's last event: a rating, the word that there is none, or
    // (cancelled) the line that it is not shown.
    ASSERT_TRUE(world.Await([&] {
      return world.observer.CountOf<event::RunRated>() + world.observer.CountOf<event::RunUnrated>() > 0 ||
             log.Count("the verdict on group 7 of test " + world.session->state().test_id + " is not shown") > 0;
    }));
    EXPECT_EQ(world.observer.CountOf<event::RunRated>(), c.rated);
    EXPECT_EQ(world.observer.CountOf<event::RunUnrated>(), c.unrated);
    if (c.cancel) {
      EXPECT_EQ(world.observer.CountOf<event::GroupVerdict>(), 0) << "a cancelled run showed a verdict";
    }
  }
}

// The list of a request that a later one replaced is not run under the later one's id, and
// does not empty the page the later one fills.
TEST_F(SessionRuns, OfTwoListAnswersCloseTogetherOnlyTheLaterRequestsRuns) {
  testing_support::OwnLog log;
  f.Hold("t=simple");
  f.Start(/*autotask=*/true);
  ASSERT_TRUE(f.session->StartMainTest(TestMode::kSimple));
  ASSERT_TRUE(f.Await([&] { return f.Count("t=simple") == 1; }));
  f.loop.AdvanceBy(60s);  // the count-down ends: the automatic test asks for its list
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::RunStarted>() == 1; }));
  const std::string automatic_id = f.session->state().test_id;
  f.Release();
  ASSERT_TRUE(f.Await([&] { return log.Count("came after a later request; it is dropped") == 1; }));
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::RunRated>() == 1; }));
  EXPECT_EQ(f.observer.CountOf<event::TaskListFailed>(), 0);
  EXPECT_EQ(f.observer.CountOf<event::TaskListShown>(), 1);
  EXPECT_EQ(f.observer.CountOf<event::RunStarted>(), 1);
  EXPECT_EQ(f.session->state().test_id, automatic_id);
  EXPECT_EQ(f.Count("&groupid=" + automatic_id + "&type=download_advance "), 2);
  EXPECT_EQ(f.Count("type=download_simple"), 0);
}

// A run replaced on the page goes on, but its verdicts no longer reach the page: they belong
// to it, not to whatever the page shows by the time they come.
TEST_F(SessionRuns, AVerdictOfARunNoLongerShownStaysWithThatRun) {
  f.Start();
  ASSERT_TRUE(f.session->StartMainTest(TestMode::kAdvanced));
  const std::string first_id = f.session->state().test_id;
  f.Hold("&groupid=" + first_id + "&");  // before the run can start: its list is not in yet
  ASSERT_TRUE(f.Await([&] { return f.Count("&groupid=" + first_id + "&") == 2; }));
  f.Answer("/dad-ozo/task.php", kOneTask);
  ASSERT_TRUE(f.session->StartMainTest(TestMode::kSimple));
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::RunRated>() == 1; }));
  const std::size_t told = f.observer.events.size();
  testing_support::OwnLog log;
  f.Release();
  ASSERT_TRUE(f.Await([&] { return log.Count("of test " + first_id + " stays with its run") == 2; }));
  // The page shows the simple test's one group; the advanced test's verdicts of 7 and 8 stay away.
  EXPECT_EQ(f.observer.events.size(), told);
  EXPECT_EQ(f.observer.CountOf<event::GroupVerdict>(), 1);
  EXPECT_EQ(f.observer.Last<event::RunRated>()->test_id, f.session->state().test_id);
  EXPECT_NE(f.session->state().test_id, first_id);
}

}  // namespace
}  // namespace session::testing

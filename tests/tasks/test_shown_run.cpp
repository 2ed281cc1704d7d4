/*
 * Runs whole task lists in the visible mode with engines installed by FakeInstall, a StubServer
 * and a RecordingView. The tests check the events the view receives, which engines start, and
 * which uploads and verdict requests reach the server. StartShownRun runs in the background with a
 * shared view that the test waits on, while RunShownList has finished once it returns. Answers
 * travel back to a RecordingWindow on a VirtualLoop. Each test drives that loop until every
 * expected answer has come, then checks that the server accepted no more requests than that.
 */
#include "tasks/shown_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_engines.h"
#include "recording_view.h"
#include "support/own_log.h"
#include "support/recording_window.h"
#include "support/stub_server.h"
#include "support/virtual_loop.h"
#include "tasks/upload.h"

namespace tasks {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing_support::Ok;
using testing_support::ReadFile;
using testing_support::RecordingWindow;
using testing_support::StubServer;
using testing_tasks::AwaitProcessEnd;
using testing_tasks::FakeInstall;
using testing_tasks::MakeGroup;
using testing_tasks::MakeTask;
using testing_tasks::RecordingView;
using testing_tasks::Summaries;

constexpr EngineLimits kShortLimits{500ms, 500ms};
// For runs that a cancel must end: the limit could never end them within the test's time.
constexpr EngineLimits kCancelOnly{std::chrono::minutes(10), 5s};

class ShownRunTest : public ::testing::Test {
 protected:
  ShownRunTest() {
    install_.AddEngine("ping");
    install_.AddEngine("http");
  }

  RunOrder Order(std::vector<TaskGroup> groups) {
    RunOrder order;
    order.list = std::make_shared<const TaskList>(TaskList{true, std::move(groups)});
    order.test_id = "T1";
    order.list_type = "download_advance";
    order.upload_url = server_.Url("/upload.php?k=1");
    order.upload_group_url = server_.Url("/group.php?k=2");
    order.cancel = std::make_shared<util::CancelEvent>();
    order.window = window_.handle();
    order.on_upload = [this](network::HttpAnswer) { ++uploads_answered_; };
    // The verdict counter is kept apart from the upload counter so a test can check how many of
    // each came back.
    order.on_verdict = [this](network::HttpAnswer) { ++verdicts_answered_; };
    return order;
  }

  static std::string Upload(const std::string& test_id, const std::string& text) {
    return "POST /upload.php?k=1&groupid=" + test_id + " log=" + text;
  }
  static std::string Verdict(const std::string& gid, const std::string& test_id = "T1",
                             const std::string& type = "download_advance") {
    // A verdict request carries the group's gid with the run's test id and list type, which
    // default to this fixture's values.
    return "GET /group.php?k=2&gid=" + gid + "&groupid=" + test_id + "&type=" + type;
  }

  // Waits for `count` answers to reach the window; every one must be for a request of this run.
  void AwaitAnswers(std::size_t count) {
    ASSERT_TRUE(loop_.RunUntil([&] { return uploads_answered_ + verdicts_answered_ >= count; },
                               testing_tasks::kSafetyLimit));
    // Comparing the accepted count once the answers are in shows that no request was made beyond
    // those expected.
    EXPECT_EQ(server_.Accepted(), count);
  }

  FakeInstall install_;
  StubServer server_{[](const std::string&) { return StubServer::Reply{Ok("")}; }};
  testing_support::VirtualLoop loop_;
  RecordingWindow window_{loop_};
  std::size_t uploads_answered_ = 0;
  std::size_t verdicts_answered_ = 0;
};

TEST_F(ShownRunTest, ACancelWhileTheSecondOfThreeTasksRunsEndsTheGroupAndMarksTheLaterOnes) {
  RunOrder order = Order({
      MakeGroup("1", "ping", {MakeTask("1", "write"), MakeTask("2", "hang"), MakeTask("3", "write")}),
      MakeGroup("2", "http", {MakeTask("4", "write")}),
      MakeGroup("3", "http", {MakeTask("5", "write")}, /*selected=*/false),
      MakeGroup("4", "ping", {MakeTask("6", "write")}),
  });
  auto view = std::make_shared<RecordingView>();
  StartShownRun(order, install_.Settings(kCancelOnly), view);
  ASSERT_TRUE(install_.AwaitMark("started-2"));
  // Task 2 hangs and only a cancel can end it within the test, so the signal is given once its
  // start mark appears.
  order.cancel->Signal();
  ASSERT_TRUE(view->AwaitEnded());

  // The cancelled group still asks for its verdict before ending, and each later selected group is
  // only marked cancelled. Unselected group 3 gets no event.
  EXPECT_THAT(view->Events(), ElementsAre("RunStarted", "GroupStarted 1", "GroupCancelled 1", "VerdictRequested 1",
                                          "GroupEnded 1", "GroupCancelled 2", "GroupCancelled 4", "RunEnded"));
  // Task 3 never starts once its group is cancelled, and only task 1's result is uploaded.
  EXPECT_THAT(install_.Journal(), ElementsAre("start 1", "end 1", "start 2"));
  EXPECT_THAT(Summaries(server_.FinishedRequests(2)),
              UnorderedElementsAre(Upload("T1", "ping result of 1 for host-1.campus.test"), Verdict("1")));
  AwaitAnswers(2);
  EXPECT_EQ(uploads_answered_, 1u);
  EXPECT_EQ(verdicts_answered_, 1u);
}

TEST_F(ShownRunTest, AnEnginePastItsLimitIsStoppedWithItsGrandchildAndTheNextTaskRuns) {
  RunOrder order = Order({MakeGroup("1", "ping", {MakeTask("1", "deaf"), MakeTask("2", "write")})});
  RecordingView view;
  RunShownList(order, install_.Settings(kShortLimits), view);

  EXPECT_THAT(install_.Journal(), ElementsAre("start 1", "start 2", "end 2"));
  // The deaf engine's grandchild leaves its pid in a file, and the test waits for that process to
  // end too.
  const pid_t grandchild = install_.PidIn("grandchild-1");
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(AwaitProcessEnd(grandchild)) << "the stopped engine's grandchild still runs";
  EXPECT_THAT(Summaries(server_.FinishedRequests(2)),
              UnorderedElementsAre(Upload("T1", "ping result of 2 for host-2.campus.test"), Verdict("1")));
  AwaitAnswers(2);
}

TEST_F(ShownRunTest, AResultFileTheEngineDidNotWriteIsNotUploaded) {
  // A result file left from before the run must not be uploaded by the nowrite task that follows.
  std::ofstream(install_.ResultFile("ping")) << "ping result of an earlier day";
  RunOrder order = Order({MakeGroup("1", "ping",
                                    {MakeTask("1", "nowrite"), MakeTask("2", "write"), MakeTask("3", "nowrite"),
                                     MakeTask("4", "crash"), MakeTask("5", "nowrite")})});
  RecordingView view;
  RunShownList(order, install_.Settings(kShortLimits), view);

  // Task 4 crashes after writing a partial result, which still counts as fresh and is uploaded.
  // Task 5 finds that file unchanged, so it is not uploaded again.
  EXPECT_THAT(Summaries(server_.FinishedRequests(3)),
              UnorderedElementsAre(Upload("T1", "ping result of 2 for host-2.campus.test"),
                                   Upload("T1", "ping partial result of 4"), Verdict("1")));
  AwaitAnswers(3);
  EXPECT_EQ(ReadFile(install_.ResultFile("ping")), "ping partial result of 4") << "the client never deletes it";
}

TEST_F(ShownRunTest, AnUntickedTaskRunsUnuploadedAndAnUnselectedGroupIsSkipped) {
  RunOrder order = Order({
      MakeGroup("1", "ping", {MakeTask("1", "write", /*selected=*/false), MakeTask("2", "write")}),
      MakeGroup("2", "http", {MakeTask("3", "write")}, /*selected=*/false),
      MakeGroup("3", "dns", {MakeTask("4", "write")}),  // no such engine: nothing starts, nothing is uploaded
  });
  RecordingView view;
  testing_support::OwnLog log;
  RunShownList(order, install_.Settings(kShortLimits), view);

  EXPECT_THAT(view.Events(), ElementsAre("RunStarted", "GroupStarted 1", "VerdictRequested 1", "GroupEnded 1",
                                         "GroupStarted 3", "VerdictRequested 3", "GroupEnded 3", "RunEnded"));
  // The unticked task still runs, as its logged command line with engine path, host, -i and task
  // id shows, but its result is not uploaded.
  EXPECT_EQ(log.Count("runProcess:" + install_.bin() + "/ping host-1.campus.test -i 1 write"), 1u);
  EXPECT_EQ(log.Count("runProcess:" + install_.bin() + "/dns host-4.campus.test -i 4 write"), 1u);
  // The missing dns engine is logged, and its group still requests a verdict.
  EXPECT_EQ(log.Count("engine " + install_.bin() + "/dns could not start"), 1u);
  EXPECT_THAT(install_.Journal(), ElementsAre("start 1", "end 1", "start 2", "end 2"));
  EXPECT_THAT(Summaries(server_.FinishedRequests(3)),
              UnorderedElementsAre(Upload("T1", "ping result of 2 for host-2.campus.test"), Verdict("1"),
                                   Verdict("3")));
  AwaitAnswers(3);
}

TEST_F(ShownRunTest, AListWhoseOnlyGroupIsUnselectedRunsNothing) {
  RunOrder order = Order({MakeGroup("1", "ping", {MakeTask("1", "write")}, /*selected=*/false)});
  RecordingView view;
  RunShownList(order, install_.Settings(kShortLimits), view);
  // With no selected group, no group event is reported at all.
  EXPECT_THAT(view.Events(), ElementsAre("RunStarted", "RunEnded"));
  EXPECT_THAT(install_.Journal(), IsEmpty());
}

TEST_F(ShownRunTest, TheRunKeepsTheTestIdListAndTypeItStartedWith) {
  RunOrder window_state = Order({
      MakeGroup("1", "ping", {MakeTask("1", "hold")}),
      MakeGroup("2", "http", {MakeTask("2", "write")}),
  });
  auto view = std::make_shared<RecordingView>();
  StartShownRun(window_state, install_.Settings(kCancelOnly), view);
  ASSERT_TRUE(install_.AwaitMark("started-1"));
  // The user starts another test meanwhile.
  window_state.test_id = "T2";
  window_state.list_type = "download_diy";
  window_state.list = std::make_shared<const TaskList>(
      TaskList{true, {MakeGroup("1", "ping", {MakeTask("1", "hold")}), MakeGroup("9", "http", {MakeTask("9", "write")})}});
  // Creating the go mark releases the held task 1. The run then continues with the list, test id
  // and type it started with, not the changed ones.
  std::ofstream(install_.Mark("go-1")).close();
  ASSERT_TRUE(view->AwaitEnded());

  EXPECT_THAT(install_.Journal(), ElementsAre("start 1", "end 1", "start 2", "end 2"));
  // Group 9 of the new list never runs, and every request still names T1 and download_advance.
  EXPECT_THAT(Summaries(server_.FinishedRequests(4)),
              UnorderedElementsAre(Upload("T1", "ping result of 1 for host-1.campus.test"), Verdict("1"),
                                   Upload("T1", "http result of 2 for host-2.campus.test"), Verdict("2")));
  AwaitAnswers(4);
}

}  // namespace
}  // namespace tasks

/*
 * Runs RunPushedList against engines installed by FakeInstall and a StubServer that answers every
 * request with an empty success. A pushed run ignores selection and cancel, and it uploads each
 * fresh result without sending a verdict request. The fixture builds a RunOrder whose upload
 * answers reach a RecordingWindow on a VirtualLoop. Each test then drives that loop until the
 * expected number of answers has arrived and checks that the server accepted no more.
 */
#include "tasks/pushed_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_engines.h"
#include "support/recording_window.h"
#include "support/stub_server.h"
#include "support/virtual_loop.h"
#include "tasks/upload.h"

namespace tasks {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using testing_support::Ok;
using testing_support::RecordingWindow;
using testing_support::StubServer;
using testing_tasks::FakeInstall;
using testing_tasks::MakeGroup;
using testing_tasks::MakeTask;
using testing_tasks::Summaries;

constexpr EngineLimits kShortLimits{500ms, 500ms};

class PushedRunTest : public ::testing::Test {
 protected:
  PushedRunTest() {
    install_.AddEngine("ping");
    install_.AddEngine("http");
  }

  RunOrder Order(std::vector<TaskGroup> groups) {
    RunOrder order;
    order.list = std::make_shared<const TaskList>(TaskList{true, std::move(groups)});
    order.test_id = "RT-8f1c";
    order.list_type = "download_advance";
    order.upload_url = server_.Url("/upload.php?k=1");
    order.upload_group_url = server_.Url("/group.php?k=2");
    order.window = window_.handle();
    // Counting answers lets a test tell when every upload has come back through the window.
    order.on_upload = [this](network::HttpAnswer) { ++uploads_answered_; };
    return order;
  }

  // The expected request shows that the run appends its test id to the upload URL as groupid.
  static std::string Upload(const std::string& text) { return "POST /upload.php?k=1&groupid=RT-8f1c log=" + text; }

  FakeInstall install_;
  StubServer server_{[](const std::string&) { return StubServer::Reply{Ok("")}; }};
  testing_support::VirtualLoop loop_;
  RecordingWindow window_{loop_};
  std::size_t uploads_answered_ = 0;
};

TEST_F(PushedRunTest, TwoGroupsOfTwoTasksGiveFourUploadsAsPushedAndNoVerdictRequest) {
  RunOrder order = Order({
      MakeGroup("1", "ping", {MakeTask("1", "write"), MakeTask("2", "write", /*selected=*/false)}),
      MakeGroup("2", "http", {MakeTask("3", "write", false), MakeTask("4", "write", false)}, /*selected=*/false),
  });
  // A pushed run is never cancelled, whatever it is handed.
  order.cancel = std::make_shared<util::CancelEvent>();
  order.cancel->Signal();
  int ended = 0;
  RunPushedList(order, install_.Settings(kShortLimits), [&] { ++ended; });

  EXPECT_EQ(ended, 1);
  // The journal shows the tasks running one after another in list order, unselected tasks and
  // groups included.
  EXPECT_THAT(install_.Journal(),
              ElementsAre("start 1", "end 1", "start 2", "end 2", "start 3", "end 3", "start 4", "end 4"));
  EXPECT_THAT(Summaries(server_.FinishedRequests(4)),
              UnorderedElementsAre(Upload("ping result of 1 for host-1.campus.test"),
                                   Upload("ping result of 2 for host-2.campus.test"),
                                   Upload("http result of 3 for host-3.campus.test"),
                                   Upload("http result of 4 for host-4.campus.test")));
  ASSERT_TRUE(loop_.RunUntil([&] { return uploads_answered_ >= 4; }, testing_tasks::kSafetyLimit));
  // Four accepted requests after four upload answers show that nothing was sent to the verdict
  // URL.
  EXPECT_EQ(server_.Accepted(), 4u);
}

TEST_F(PushedRunTest, OnlyFreshResultsOfEnginesThatFinishedAreUploaded) {
  RunOrder order = Order({
      MakeGroup("1", "dns", {MakeTask("1", "write")}),  // no such engine
      MakeGroup("2", "ping", {MakeTask("2", "write"), MakeTask("3", "nowrite"), MakeTask("4", "deaf")}),
      MakeGroup("3", "http", {MakeTask("5", "write")}),
  });
  // An empty end callback is passed, and the run goes ahead without one.
  RunPushedList(order, install_.Settings(kShortLimits), {});

  // The missing dns engine leaves no journal line and the nowrite task ends without an upload. The
  // deaf task starts but never ends, and the run still goes on to task 5.
  EXPECT_THAT(install_.Journal(),
              ElementsAre("start 2", "end 2", "start 3", "end 3", "start 4", "start 5", "end 5"));
  EXPECT_THAT(Summaries(server_.FinishedRequests(2)),
              UnorderedElementsAre(Upload("ping result of 2 for host-2.campus.test"),
                                   Upload("http result of 5 for host-5.campus.test")));
  ASSERT_TRUE(loop_.RunUntil([&] { return uploads_answered_ >= 2; }, testing_tasks::kSafetyLimit));
  EXPECT_EQ(server_.Accepted(), 2u);
}

}  // namespace
}  // namespace tasks

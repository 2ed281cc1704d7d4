/*
 * Tests EngineTurns, which hands out a lock per engine type, both directly and through two
 * overlapping runs. FirstWait's hook, given to EngineTurns, fulfils a promise with the type of the
 * first Take that blocks, so a test knows a thread is waiting without sleeping. The run test holds
 * the ping engines of a pushed run and a shown run, and releases them one at a time by creating go
 * marks.
 */
#include "tasks/engine_turns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "fake_engines.h"
#include "recording_view.h"
#include "support/recording_window.h"
#include "support/stub_server.h"
#include "support/virtual_loop.h"
#include "tasks/pushed_run.h"
#include "tasks/shown_run.h"

namespace tasks {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using testing_support::Ok;
using testing_support::RecordingWindow;
using testing_support::StubServer;
using testing_tasks::FakeInstall;
using testing_tasks::kSafetyLimit;
using testing_tasks::MakeGroup;
using testing_tasks::MakeTask;
using testing_tasks::RecordingView;
using testing_tasks::Summaries;

// Tells the first Take that has to wait.
class FirstWait {
 public:
  std::function<void(const std::string&)> Hook() {
    return [this](const std::string& type) {
      // A promise may be set only once, so the exchange lets just the first waiting Take set it;
      // later waits are ignored.
      if (!told_.exchange(true)) type_.set_value(type);
    };
  }
  // The waiting type, or empty when no Take waited within the limit.
  std::string Await() {
    std::future<std::string> type = type_.get_future();
    // get_future works only once, so each FirstWait can be awaited only once.
    return type.wait_for(kSafetyLimit) == std::future_status::ready ? type.get() : "";
  }

 private:
  std::atomic<bool> told_{false};
  std::promise<std::string> type_;
};

TEST(EngineTurns, ATypesTurnWaitsForItsHolderAndOtherTypesGoOn) {
  FirstWait first_wait;
  EngineTurns turns(first_wait.Hook());
  std::unique_lock<std::mutex> ping = turns.Take("ping");
  std::unique_lock<std::mutex> http = turns.Take("http");  // another type: no wait
  std::atomic<bool> taken{false};
  std::thread other([&] {
    std::unique_lock<std::mutex> mine = turns.Take("ping");
    taken = true;
  });
  // Returns once the other thread is blocked in Take("ping"), so `taken` still being false proves
  // that it waited.
  ASSERT_EQ(first_wait.Await(), "ping");
  EXPECT_FALSE(taken) << "took ping's turn while it was held";
  ping.unlock();
  other.join();
  EXPECT_TRUE(taken);
  // Once given back, a turn is free again.
  EXPECT_TRUE(turns.Take("ping").owns_lock());
}

TEST(EngineTurns, OverlappingRunsNeverRunEnginesOfOneTypeAtOnce) {
  FakeInstall install;
  install.AddEngine("ping");
  StubServer server([](const std::string&) { return StubServer::Reply{Ok("")}; });
  testing_support::VirtualLoop loop;
  RecordingWindow window(loop);
  FirstWait first_wait;
  RunSettings settings = install.Settings({std::chrono::minutes(10), 5s});
  // Both runs get this settings object, so they share one EngineTurns that carries the hook.
  settings.turns = std::make_shared<EngineTurns>(first_wait.Hook());

  RunOrder pushed;
  pushed.list = std::make_shared<const TaskList>(TaskList{true, {MakeGroup("1", "ping", {MakeTask("a", "hold")})}});
  pushed.test_id = "RT-1";
  pushed.upload_url = server.Url("/upload.php?k=1");
  pushed.window = window.handle();
  // The answer callbacks run on the window's loop. The closing RunUntil handles posts until all
  // three have arrived, so none of them runs after `answers` is gone.
  int answers = 0;  // every request's answer reaches the window before the test ends
  pushed.on_upload = [&answers](network::HttpAnswer) { ++answers; };
  RunOrder shown = pushed;
  shown.on_verdict = pushed.on_upload;
  shown.list = std::make_shared<const TaskList>(TaskList{true, {MakeGroup("2", "ping", {MakeTask("b", "hold")})}});
  shown.test_id = "T1";
  shown.list_type = "download_advance";
  shown.upload_group_url = server.Url("/group.php?k=2");
  shown.cancel = std::make_shared<util::CancelEvent>();

  auto pushed_ended = std::make_shared<std::promise<void>>();
  StartPushedRun(pushed, settings, [pushed_ended] { pushed_ended->set_value(); });
  // Engine a now holds the ping turn and marks/held before the shown run starts.
  ASSERT_TRUE(install.AwaitMark("started-a"));
  auto view = std::make_shared<RecordingView>();
  StartShownRun(shown, settings, view);
  // Engine b's start mark being absent confirms that the wait came before b was launched.
  ASSERT_EQ(first_wait.Await(), "ping") << "the shown run did not wait for the pushed run's ping engine";
  EXPECT_FALSE(std::filesystem::exists(install.Mark("started-b")));
  // go-a lets engine a write and end, which gives the ping turn back.
  std::ofstream(install.Mark("go-a")).close();
  ASSERT_TRUE(install.AwaitMark("started-b"));
  std::ofstream(install.Mark("go-b")).close();
  ASSERT_TRUE(view->AwaitEnded());
  ASSERT_EQ(pushed_ended->get_future().wait_for(kSafetyLimit), std::future_status::ready);

  EXPECT_FALSE(std::filesystem::exists(install.Mark("overlap")));
  // The strict order shows that b started only after a ended, and the absence of overlap shows
  // mkdir never found marks/held already taken. The three requests are the two uploads and the
  // shown run's group GET, compared without order because the runs overlap.
  EXPECT_THAT(install.Journal(), ElementsAre("start a", "end a", "start b", "end b"));
  // Each run read its own engine's result.
  EXPECT_THAT(Summaries(server.FinishedRequests(3)),
              UnorderedElementsAre("POST /upload.php?k=1&groupid=RT-1 log=ping result of a for host-a.campus.test",
                                   "POST /upload.php?k=1&groupid=T1 log=ping result of b for host-b.campus.test",
                                   "GET /group.php?k=2&gid=2&groupid=T1&type=download_advance"));
  ASSERT_TRUE(loop.RunUntil([&] { return answers >= 3; }, kSafetyLimit));
}

}  // namespace
}  // namespace tasks

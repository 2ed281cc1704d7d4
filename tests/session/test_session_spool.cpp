// Results the server did not take, driven through the session on the virtual clock: they wait in
// the spool and go again, oldest first, one at a time, after a pause that doubles; the start,
// the network's return and a realtime login send them at once; the run page says they wait
// instead of rating what the server has not seen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "session_fixture.h"
#include "support/own_log.h"

namespace session::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr const char* kUpload = "POST /dad-ozo/upload.php";
constexpr const char* kDown = "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";

class SessionSpool : public ::testing::Test {
 protected:
  SessionSpool() {
    f.ServeTaskList();
    f.services.runs.spool = spool;
  }

  std::vector<std::string> Uploads() { return f.FullRequests(kUpload); }
  std::vector<std::size_t> Waiting() {
    std::vector<std::size_t> counts;
    for (const auto& told : f.observer.All<event::RunAwaitingUploads>()) counts.push_back(told.results);
    return counts;
  }
  // Every answer the session is waiting for has been handled: nothing of the spool's on its way.
  bool AwaitQuiet(const std::string& test_id) {
    return f.Await([&] { return spool->OnItsWayOf(test_id) == 0; });
  }
  // Moves the clock second by second, letting each attempt that falls due end before the next
  // second, as it would in real time.
  void Pass(std::chrono::seconds span, const std::string& test_id) {
    for (auto passed = 0s; passed < span; passed += 1s) {
      f.loop.AdvanceBy(1s);
      ASSERT_TRUE(AwaitQuiet(test_id));
    }
  }
  // A self-chosen run of the whole list, to its end.
  std::string RunList() {
    f.session->StartSelfChosenList();
    EXPECT_TRUE(f.Await([&] { return f.observer.CountOf<event::TaskListShown>() == 1; }));
    const std::string test_id = f.session->state().test_id;
    EXPECT_TRUE(f.session->StartSelfChosenRun());
    EXPECT_TRUE(f.Await([&] {
      return f.observer.CountOf<event::RunAwaitingUploads>() + f.observer.CountOf<event::RunRated>() > 0;
    }));
    return test_id;
  }

  SessionFixture f;
  std::shared_ptr<tasks::ResultSpool> spool =
      std::make_shared<tasks::ResultSpool>(f.dir.path() / "upload" / "spool");
};

// The server fails every upload of a run for two minutes. The run says its results wait rather
// than rate them; they go again after 30 s, then 60 s, then 120 s (each ±20 %), and once the
// server takes them they all arrive, once each and in order, and the run is rated.
TEST_F(SessionSpool, ResultsRefusedForTwoMinutesArriveOnceEachInOrderAndTheRunIsRatedThen) {
  f.alive = false;  // no network watch kick: only the pauses send
  f.Answer("upload.php", kDown);
  f.Start();
  const std::string test_id = RunList();
  ASSERT_TRUE(AwaitQuiet(test_id));
  const std::vector<std::string> first = Uploads();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_THAT(Waiting(), ElementsAre(3));
  EXPECT_EQ(f.observer.CountOf<event::RunRated>(), 0);
  EXPECT_FALSE(f.session->manual_busy()) << "a run waiting for its uploads still held the window";
  EXPECT_EQ(f.observer.Last<event::UploadsWaiting>()->results, 3u);

  // The oldest goes alone at each attempt; the others wait behind it.
  const int attempts_at[] = {23, 37, 71, 109};
  const std::size_t uploads_then[] = {3, 4, 4, 5};
  int now = 0;
  for (std::size_t i = 0; i < std::size(attempts_at); ++i) {
    Pass(std::chrono::seconds(attempts_at[i] - now), test_id);
    now = attempts_at[i];
    EXPECT_EQ(Uploads().size(), uploads_then[i]) << "at " << now << " s";
  }
  Pass(std::chrono::seconds(120 - now), test_id);
  now = 120;
  f.Answer("upload.php", "ok");  // the server is back after two minutes
  // and judges the whole run otherwise than the part it had
  f.Answer("gid=7&", Verdict("7", "60"));
  f.Answer("gid=8&", Verdict("8", "95"));
  Pass(47s, test_id);            // the next attempt is due 168 s to 252 s after the run
  EXPECT_EQ(Uploads().size(), 5u) << "an attempt before its pause was up";
  Pass(86s, test_id);

  const std::vector<std::string> uploads = Uploads();
  ASSERT_EQ(uploads.size(), 8u);
  EXPECT_THAT(std::vector<std::string>(uploads.begin() + 5, uploads.end()), ElementsAreArray(first));
  EXPECT_EQ(spool->KeptOf(test_id), 0u);
  EXPECT_EQ(f.observer.Last<event::UploadsWaiting>()->results, 0u);
  // Now the server judges the whole run, and only its new verdicts count.
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::RunRated>() == 1; }));
  EXPECT_EQ(f.observer.Last<event::RunRated>()->overall, 77);
  EXPECT_THAT(Waiting(), ElementsAre(3, 2, 1));  // the page's count follows the spool
  EXPECT_EQ(f.Count("/dad-ozo/group.php"), 4);
}

// Anything that may mean the server is reachable again sends at once, without waiting out the
// pause: the network coming back, and the realtime channel logging in anew.
TEST_F(SessionSpool, TheNetworksReturnOrARealtimeLoginSendsWhatWaitsAtOnce) {
  for (const bool by_login : {false, true}) {
    SCOPED_TRACE(by_login ? "realtime login" : "network back");
    SessionFixture world;
    world.ServeTaskList();
    world.services.runs.spool = std::make_shared<tasks::ResultSpool>(world.dir.path() / "upload" / "spool");
    world.alive = false;
    world.Answer("upload.php", kDown);
    world.Start();
    world.session->StartSelfChosenList();
    ASSERT_TRUE(world.Await([&] { return world.observer.CountOf<event::TaskListShown>() == 1; }));
    ASSERT_TRUE(world.session->StartSelfChosenRun());
    ASSERT_TRUE(world.Await([&] { return world.observer.CountOf<event::RunAwaitingUploads>() == 1; }));
    world.loop.AdvanceBy(2s);
    world.Answer("upload.php", "ok");
    if (by_login) {
      ASSERT_TRUE(world.Await([&] { return world.realtime.Connections() == 1; }));
      world.realtime.Send(0, "{\"type\":\"login\"}\n");
    } else {
      world.alive = true;
      world.loop.AdvanceBy(1s);  // the network watch's tick
    }
    ASSERT_TRUE(world.Await([&] { return world.FullRequests(kUpload).size() == 6; }));
    ASSERT_TRUE(world.Await([&] { return world.observer.CountOf<event::RunRated>() == 1; }));
  }
}

// What a killed or stopped client left is sent at the next start, oldest first; a damaged entry
// is moved aside and the others still go.
TEST_F(SessionSpool, TheNextStartSendsWhatWasLeftAndMovesTheDamagedAside) {
  {
    tasks::ResultSpool earlier(spool->folder());
    earlier.Load();
    for (const char* id : {"T1", "T2", "T3"}) {
      const auto name = earlier.Add({id, "7", "1", f.web.Url("/dad-ozo/upload.php?k=1&groupid=") + id,
                                     std::string("log=result of ") + id});
      ASSERT_TRUE(name);
      if (std::string(id) == "T2") std::ofstream(spool->folder() / *name, std::ios::app) << "tail";
      std::this_thread::sleep_for(2ms);  // names sort by the millisecond they were written in
    }
  }
  testing_support::OwnLog log;
  f.alive = false;
  f.Start();
  ASSERT_TRUE(f.Await([&] { return Uploads().size() == 2; }));
  ASSERT_TRUE(f.Await([&] { return spool->Entries().empty(); }));
  const std::vector<std::string> uploads = Uploads();
  EXPECT_THAT(uploads[0], ::testing::EndsWith("\r\n\r\nlog=result of T1"));
  EXPECT_THAT(uploads[1], ::testing::EndsWith("\r\n\r\nlog=result of T3"));
  EXPECT_EQ(log.Count("is damaged (cut or not an entry): moved aside"), 1u) << log.Text();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(spool->folder() / "damaged"),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace session::testing

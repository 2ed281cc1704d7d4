// What the session keeps in its history: a record of each segment test, trace and rated run,
// written by a thread of its own that never holds the session up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "history/history_store.h"
#include "session/history_writer.h"
#include "session_fixture.h"
#include "support/own_log.h"

namespace session::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Seconds in a day, on the same unix-second scale as the fixture's wall_time and the writer's
// clock; the prune test builds record ages from it.
constexpr std::int64_t kDay = 24 * 3600;

// What the session's store holds once its writer is done.
struct Kept {
  std::vector<history::SegmentRecord> segments;
  std::vector<history::TraceRecord> traces;
  std::vector<history::RunRecord> runs;
};

// Opens the store file inside `folder` read-only and returns every record of each kind from time 0
// on. A store that will not open adds a failure and yields empty lists, so the later expectations
// report what is missing rather than crash.
Kept ReadKept(const std::filesystem::path& folder) {
  auto opened = history::HistoryStore::OpenReadOnly((folder / history::kStoreFileName).string());
  if (!opened.store) {
    ADD_FAILURE() << opened.error;
    return {};
  }
  return {opened.store->ReadSegments(0).records, opened.store->ReadTraces(0).records, opened.store->ReadRuns(0).records};
}

// A segment record with only its time set. The other fields keep their defaults, so two such
// records compare equal exactly when their times match.
history::SegmentRecord Segment(std::int64_t time) {
  history::SegmentRecord r;
  r.time = time;
  return r;
}

TEST(SessionHistory, ASegmentTestATraceAndARatedRunEachLeaveOneRecordWithTheirFigures) {
  SessionFixture f;
  f.ServeTaskList();
  f.alive = false;  // no start-up segment run: the trace's own run is the one segment test
  f.host_facts.cpu_load = 37;
  f.Start();
  // The later WaitIdle calls go through this writer, so it must exist once the session has
  // started.
  ASSERT_NE(f.session->history(), nullptr);

  // The clock is moved before each action so the records can be told apart by time: 1'700'000'100
  // for the trace and its segment test, 1'700'000'200 for the rated run.
  f.wall_time = 1'700'000'100;
  ASSERT_EQ(f.session->StartTrace(kDestination), TraceStart::kStarted);
  ASSERT_TRUE(f.Await([&] {
    return f.observer.CountOf<event::TraceDone>() == 1 && f.observer.CountOf<event::SegmentResultsReady>() == 1;
  }));
  f.wall_time = 1'700'000'200;
  ASSERT_TRUE(f.session->StartMainTest(TestMode::kSimple));
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::RunRated>() == 1; }));
  const std::string test_id = f.observer.Last<event::RunRated>()->test_id;
  // Blocks until the writer thread has stored what was handed to it. Reading the store before that
  // could find it short of records.
  f.session->history()->WaitIdle();

  const Kept kept = ReadKept(f.HistoryDir());
  history::SegmentRecord segment;
  segment.time = 1'700'000'100;
  // These are the figures GoodNetwork scripts for each point, all answered with no loss. The host
  // score of 93 and the signal of 95 are the world's default host facts.
  segment.campus = {0, 3, true};
  segment.carrier = {0, 12, true};
  segment.destination = {0, 30, true};
  segment.blame = "none";
  segment.confidence = "certain";
  segment.host_score = 93;
  segment.wifi_signal = 95;
  segment.cpu_load = 37;
  EXPECT_THAT(kept.segments, ElementsAre(segment));
  EXPECT_THAT(kept.traces, ElementsAre(history::TraceRecord{
                               1'700'000'100,
                               kDestination,
                               {{1, "10.1.0.1", 1}, {2, "10.2.0.2", 3}, {3, "203.0.113.9", 8}, {4, kDestination, 30}}}));
  // The overall 79 lies between the two verdicts ServeTaskList serves, 90 for group 7 and 69 for
  // group 8. The type is "simple" because the run was started with TestMode::kSimple.
  EXPECT_THAT(kept.runs, ElementsAre(history::RunRecord{
                             1'700'000'200, test_id, "simple", {{"7", "网络连通", 90}, {"8", "网页下载", 69}}, 79}));
}

// Where the trouble starts and the PC's own state are kept as the window was told them.
TEST(SessionHistory, ABadSegmentIsKeptWithItsBlameAndAWeakSignal) {
  SessionFixture f;
  // The carrier loses half of what reaches it, and so does everything behind it.
  auto repeated = [](const char* responder, std::uint32_t ms, int lost) {
    std::vector<diag::EchoResult> results(20, diag::Answer(responder, ms));
    for (int i = 0; i < lost; ++i) results[static_cast<std::size_t>(i) * 2] = diag::Lost();
    return results;
  };
  // The resolver, probed as the carrier point, answers at 40 ms and the destination at 60 ms, each
  // losing half. The campus hops lose nothing, so the blame falls on the carrier.
  f.probe = diag::NetworkProbe(kResolver, diag::ScriptedNetwork{{"10.1.0.1", "10.2.0.2", "203.0.113.1"},
                                                               {{"10.1.0.1", repeated("10.1.0.1", 1, 0)},
                                                                {"10.2.0.2", repeated("10.2.0.2", 3, 0)},
                                                                {kResolver, repeated(kResolver, 40, 10)},
                                                                {kDestination, repeated(kDestination, 60, 10)}},
                                                               {}});
  // A weak Wi-Fi signal of 20 in place of the default 95. The record must keep it as given, while
  // the host score drops below 93.
  f.host_facts.signal = 20;
  f.Start();
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::SegmentResultsReady>() == 1; }));
  const event::SegmentResultsReady told = *f.observer.Last<event::SegmentResultsReady>();
  ASSERT_EQ(told.blame.segment, diag::Segment::kCarrier);
  f.session->history()->WaitIdle();

  const Kept kept = ReadKept(f.HistoryDir());
  ASSERT_EQ(kept.segments.size(), 1u);
  const history::SegmentRecord& r = kept.segments[0];
  // The record carries exactly the loss and delay the window was told in SegmentResultsReady, with
  // the point marked as answered.
  EXPECT_EQ(r.carrier, (history::PointFigures{told.results.carrier_loss, told.results.carrier_delay, true}));
  EXPECT_EQ(r.carrier.loss, 50);
  EXPECT_EQ(r.destination.loss, 50);
  EXPECT_EQ(r.blame, "carrier");
  EXPECT_EQ(r.confidence, diag::ConfidenceName(told.blame.confidence));
  EXPECT_EQ(r.wifi_signal, 20);
  EXPECT_LT(r.host_score, 93);  // the weak signal costs the PC's score
}

TEST(SessionHistory, ARunTheClientStartsItselfIsKeptAsAutomatic) {
  SessionFixture f;
  f.ServeTaskList();
  f.alive = false;
  f.Start(/*autotask=*/true);
  f.loop.AdvanceBy(60s);  // the count-down ends: the automatic test starts
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::RunRated>() == 1; }));
  f.session->history()->WaitIdle();
  const Kept kept = ReadKept(f.HistoryDir());
  ASSERT_EQ(kept.runs.size(), 1u);
  // A run the session starts on its own is stored as "auto", where a user-started run in the first
  // test is stored as "simple".
  EXPECT_EQ(kept.runs[0].type, "auto");
  EXPECT_EQ(kept.runs[0].test_id, f.observer.Last<event::RunRated>()->test_id);
}

TEST(SessionHistory, AFolderThatCannotBeMadeIsLoggedAndTheSessionCarriesOn) {
  testing_support::OwnLog log;
  SessionFixture f;
  f.ServeTaskList();
  // A plain file named blocker stands where a folder is needed, so making blocker/history fails.
  // The segment test, the run and the trace must all still complete.
  const std::string blocker = f.dir.Write("blocker", "a file where the folder would go");
  f.services.history_dir = blocker + "/history";
  f.Start();
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::SegmentResultsReady>() == 1; }));
  ASSERT_TRUE(f.session->StartMainTest(TestMode::kSimple));
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::RunRated>() == 1; }));
  ASSERT_EQ(f.session->StartTrace(kDestination), TraceStart::kStarted);
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::TraceDone>() == 1; }));
  f.session->history()->WaitIdle();

  EXPECT_THAT(log.Text(), HasSubstr("[W]"));
  EXPECT_THAT(log.Text(), HasSubstr("history: cannot make the history folder " + blocker + "/history"));
  EXPECT_EQ(log.Count("[W]"), 1u) << "one line, not one per record";
  // The fixture's default history folder stays unmade too, because the session was pointed at the
  // blocked path instead.
  EXPECT_FALSE(std::filesystem::exists(f.HistoryDir()));
}

// Records older than ninety days go when the store opens, and again each day.
TEST(SessionHistory, TheStoreIsPrunedAtTheStartAndEveryDay) {
  SessionFixture f;
  const std::int64_t start = f.wall_time;
  {
    // The store is filled and closed before the session starts, so the session's writer opens it
    // fresh. Of the records aged 91, 89 and 10 days, only the 91-day one is past ninety and is
    // pruned at that opening.
    auto opened = history::HistoryStore::Open(f.HistoryDir().string(), start);
    ASSERT_TRUE(opened.store) << opened.error;
    for (std::int64_t age : {91 * kDay, 89 * kDay, 10 * kDay}) ASSERT_TRUE(opened.store->Append(Segment(start - age)).ok());
  }
  f.alive = false;
  f.Start();
  f.session->history()->WaitIdle();
  EXPECT_THAT(ReadKept(f.HistoryDir()).segments, ElementsAre(Segment(start - 89 * kDay), Segment(start - 10 * kDay)));

  // Two days on, the 89-day record is 91 days old. It still stays until a full kHistoryPrunePeriod
  // has passed on the loop, one second short of which nothing goes.
  f.wall_time = start + 2 * kDay;
  f.loop.AdvanceBy(kHistoryPrunePeriod - 1s);
  f.session->history()->WaitIdle();
  EXPECT_EQ(ReadKept(f.HistoryDir()).segments.size(), 2u) << "not before the day is over";
  f.loop.AdvanceBy(1s);
  f.session->history()->WaitIdle();
  EXPECT_THAT(ReadKept(f.HistoryDir()).segments, ElementsAre(Segment(start - 10 * kDay)));
}

// With the disk held up, what waits stays bounded: the oldest record goes, with a W line.
TEST(HistoryWriter, WhenTheQueueIsFullTheOldestRecordIsDropped) {
  testing_support::OwnLog log;
  testing_support::ScratchDir dir;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;
  {
    // A queue limit of 3, plus a hook that the writer thread calls. Only the hook's first call
    // stalls, signalling `entered` and then waiting on `released`, which stands for a disk that is
    // held up.
    HistoryWriter writer((dir.path() / "history").string(), [] { return std::int64_t{1'700'000'000}; }, 3, [&] {
      if (!std::exchange(first, false)) return;
      entered.set_value();
      released.wait();
    });
    writer.Append(Segment(1));
    entered.get_future().wait();  // the writer holds record 1, and waits
    // Records 2, 3 and 4 fill the queue of three while record 1 is held, so nothing is dropped
    // yet.
    for (std::int64_t time : {2, 3, 4}) writer.Append(Segment(time));
    EXPECT_EQ(log.Count("dropped"), 0u);
    // Record 5 overflows the queue, so the oldest waiting record, 2, is dropped with one W line.
    // That leaves 3, 4 and 5 behind the held record 1.
    writer.Append(Segment(5));
    EXPECT_EQ(log.Count("[W]"), 1u);
    EXPECT_THAT(log.Text(), HasSubstr("history: 3 jobs wait for the disk; the oldest, a segment test of 2, is dropped"));
    release.set_value();
    writer.WaitIdle();
  }
  // The writer's scope has ended, so its thread is done and the store holds 1, 3, 4 and 5.
  EXPECT_THAT(ReadKept(dir.path() / "history").segments, ElementsAre(Segment(1), Segment(3), Segment(4), Segment(5)));
}

// The writer's end writes what still waits: nothing handed over is lost to a quit.
TEST(HistoryWriter, WhatWaitsIsWrittenBeforeTheWriterEnds) {
  testing_support::ScratchDir dir;
  {
    HistoryWriter writer((dir.path() / "history").string(), [] { return std::int64_t{1'700'000'000}; });
    // Fifty appends follow straight after construction with no WaitIdle. The destructor at the
    // closing brace must still write all fifty.
    for (std::int64_t time = 1; time <= 50; ++time) writer.Append(Segment(time));
  }
  EXPECT_EQ(ReadKept(dir.path() / "history").segments.size(), 50u);
}

TEST(HistoryWriter, AStoreThatWouldNotOpenIsTriedAgainAtTheNextPrune) {
  testing_support::OwnLog log;
  testing_support::ScratchDir dir;
  // A file named history sits where the writer's folder would go, so the store cannot open and
  // record 1 is not kept.
  const std::string blocker = dir.Write("history", "in the folder's way");
  HistoryWriter writer(blocker, [] { return std::int64_t{1'700'000'000}; });
  writer.Append(Segment(1));
  writer.WaitIdle();
  EXPECT_EQ(log.Count("nothing is kept until the next day's try"), 1u);
  // Once the file is removed, Prune makes the writer try the store again. Record 2, appended after
  // that, is the only record kept, and no trace was ever stored.
  std::filesystem::remove(blocker);
  writer.Prune();
  writer.Append(Segment(2));
  writer.WaitIdle();
  EXPECT_THAT(ReadKept(blocker).segments, ElementsAre(Segment(2)));
  EXPECT_THAT(ReadKept(blocker).traces, IsEmpty());
}

}  // namespace
}  // namespace session::testing

/*
 * Tests a SQLite-backed history store through its writer and reader opens, appends, reads and
 * prune, using helpers that build fixed segment, trace and run records. A raw read-only SQLite
 * query checks what the file holds beneath the store. Each test works in its own scratch
 * directory, so no two stores share a file, and records are compared whole with gmock matchers, so
 * the record types must compare equal field by field. Damage tests break the file by hand, open it
 * as the writer, and check that the file and its journal are renamed with a suffix built from
 * `now` and that a fresh store starts. Reader tests check that opening read-only creates, rewrites
 * and renames nothing.
 */
#include "history/history_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "support/scratch_dir.h"

namespace history {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kDay = 24 * 3600;

// Only the time and the carrier's loss vary, and blame follows the loss: Segment(t, 2) gets
// "carrier" and Segment(t) gets "none". Equal arguments give equal records, which lets each
// expectation rebuild the value it looks for.
SegmentRecord Segment(std::int64_t time, std::int32_t carrier_loss = 0) {
  SegmentRecord r;
  r.time = time;
  r.campus = {1, 3, true};
  r.carrier = {carrier_loss, 14, true};
  r.destination = {0, 0, false};
  r.blame = carrier_loss > 0 ? "carrier" : "none";
  r.confidence = "uncertain";
  r.host_score = 87;
  r.wifi_signal = -1;
  r.cpu_load = 42;
  return r;
}

// Three hops, one of them a starred hop with -1, so a hop with missing values must round-trip too;
// the prune test counts these three hops per kept trace.
TraceRecord Trace(std::int64_t time) {
  return TraceRecord{time, "portal.campus", {{1, "10.1.0.1", 1}, {2, "*", -1}, {3, "198.51.100.80", 30}}};
}

// The id follows the time, e.g. "T-1699999900" for kNow - 100, and each run carries two groups,
// which is where the prune test's count of 4 group rows comes from.
RunRecord RatedRun(std::int64_t time) {
  return RunRecord{time, "T-" + std::to_string(time), "auto", {{"7", "网络连通", 90}, {"8", "网页下载", 69}}, 79};
}

// Any error or warning is recorded as a non-fatal failure, but whatever store came back, null
// included, is still returned, so callers follow with ASSERT_TRUE. `now` becomes the suffix of a
// file moved aside.
std::unique_ptr<HistoryStore> OpenOrFail(const fs::path& folder, std::int64_t now = kNow) {
  HistoryStore::Opened opened = HistoryStore::Open(folder.string(), now);
  EXPECT_EQ(opened.error, "");
  EXPECT_EQ(opened.warning, "");
  return std::move(opened.store);
}

// A missing folder yields an empty set, because the error lands in `ignored` instead of throwing.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(entry.path().filename().string());
  return names;
}

// A figure SQLite itself reports, read past the store.
std::string Query(const fs::path& file, const char* sql) {
  // The file is opened read-only so the check adds no file of its own. The callback keeps only the
  // first column of the last row it sees, turning NULL into "NULL", and a failed open or statement
  // leaves the answer empty.
  sqlite3* db = nullptr;
  std::string answer;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, sql,
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "NULL";
          return 0;
        },
        &answer, nullptr);
  }
  sqlite3_close(db);
  return answer;
}

TEST(HistoryStore, EachKindOfRecordComesBackAsItWasAppendedOldestFirst) {
  ScratchDir scratch;
  auto store = OpenOrFail(scratch.path());
  ASSERT_TRUE(store);
  // Appended out of order, as a slow writer might; read in the order of their times.
  for (std::int64_t time : {kNow - 100, kNow - 300, kNow - 200}) {
    // The loss is (kNow - time) / 100, so kNow - 300 gets 3, kNow - 200 gets 2 and kNow - 100 gets
    // 1, which also checks that each loss stays with its own time after sorting.
    ASSERT_TRUE(store->Append(Segment(time, static_cast<std::int32_t>((kNow - time) / 100))).ok());
    ASSERT_TRUE(store->Append(Trace(time)).ok());
    ASSERT_TRUE(store->Append(RatedRun(time)).ok());
  }
  // A trace with no hops and a run with no groups, both newer than the rest, check that empty
  // lists come back instead of being dropped.
  ASSERT_TRUE(store->Append(TraceRecord{kNow - 50, "unreachable", {}}).ok());
  ASSERT_TRUE(store->Append(RunRecord{kNow - 50, "T-none", "diy", {}, 0}).ok());

  const Records<SegmentRecord> segments = store->ReadSegments(0);
  ASSERT_TRUE(segments.ok()) << segments.error;
  EXPECT_THAT(segments.records, ElementsAre(Segment(kNow - 300, 3), Segment(kNow - 200, 2), Segment(kNow - 100, 1)));
  const Records<TraceRecord> traces = store->ReadTraces(0);
  ASSERT_TRUE(traces.ok()) << traces.error;
  EXPECT_THAT(traces.records, ElementsAre(Trace(kNow - 300), Trace(kNow - 200), Trace(kNow - 100),
                                          TraceRecord{kNow - 50, "unreachable", {}}));
  const Records<RunRecord> runs = store->ReadRuns(0);
  ASSERT_TRUE(runs.ok()) << runs.error;
  EXPECT_THAT(runs.records,
              ElementsAre(RatedRun(kNow - 300), RatedRun(kNow - 200), RatedRun(kNow - 100), RunRecord{kNow - 50, "T-none", "diy", {}, 0}));

  // `since` is the first second kept.
  EXPECT_THAT(store->ReadSegments(kNow - 200).records, ElementsAre(Segment(kNow - 200, 2), Segment(kNow - 100, 1)));
  // A `since` of kNow - 199 passes over the record at kNow - 200.
  EXPECT_THAT(store->ReadTraces(kNow - 199).records, ElementsAre(Trace(kNow - 100), TraceRecord{kNow - 50, "unreachable", {}}));
  // The newest run is at kNow - 50, one second earlier than anything kNow keeps.
  EXPECT_THAT(store->ReadRuns(kNow).records, IsEmpty());
}

TEST(HistoryStore, PruneRemovesWhatIsOlderThanNinetyDaysWithItsHopsAndGroups) {
  ScratchDir scratch;
  auto store = OpenOrFail(scratch.path());
  ASSERT_TRUE(store);
  // Exactly ninety days back is kept and one second earlier is not: of the four times below, only
  // `bound` and kNow - 1 survive.
  const std::int64_t bound = kNow - 90 * kDay;
  for (std::int64_t time : {bound - 30 * kDay, bound - 1, bound, kNow - 1}) {
    ASSERT_TRUE(store->Append(Segment(time)).ok());
    ASSERT_TRUE(store->Append(Trace(time)).ok());
    ASSERT_TRUE(store->Append(RatedRun(time)).ok());
  }
  ASSERT_TRUE(store->Prune(kNow).ok());

  EXPECT_THAT(store->ReadSegments(0).records, ElementsAre(Segment(bound), Segment(kNow - 1)));
  EXPECT_THAT(store->ReadTraces(0).records, ElementsAre(Trace(bound), Trace(kNow - 1)));
  EXPECT_THAT(store->ReadRuns(0).records, ElementsAre(RatedRun(bound), RatedRun(kNow - 1)));
  // The store is closed first, so the raw counts read the file as the store left it.
  store.reset();
  const fs::path file = scratch.path() / kStoreFileName;
  EXPECT_EQ(Query(file, "SELECT count(*) FROM trace_hops"), "6");  // three hops each of the two kept
  // Two groups for each of the two kept runs.
  EXPECT_EQ(Query(file, "SELECT count(*) FROM run_groups"), "4");
}

TEST(HistoryStore, IsAPrivateFileInWalMode) {
  ScratchDir scratch;
  // Two folder levels that do not yet exist, so Open must create both.
  const fs::path folder = scratch.path() / "state" / "history";
  ::umask(022);
  auto store = OpenOrFail(folder);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Append(Segment(kNow)).ok());
  const fs::path file = folder / kStoreFileName;
  constexpr fs::perms kOwnerReadsAndWrites = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(file).permissions(), kOwnerReadsAndWrites);
  // The journal exists once something is appended and must be just as private as the file.
  EXPECT_EQ(fs::status(folder / "history.sqlite-wal").permissions(), kOwnerReadsAndWrites);
  // The file format's write and read versions: 2 is WAL.
  const std::string header = ReadFile(file).substr(0, 20);
  ASSERT_EQ(header.size(), 20u);
  EXPECT_EQ(header[18], 2);
  EXPECT_EQ(header[19], 2);
  EXPECT_EQ(Query(file, "PRAGMA journal_mode"), "wal");
}

// Pages of a real store cut off, or bytes that never were one: either is moved aside whole,
// journal and all, and the store starts afresh.
TEST(HistoryStore, ADamagedFileIsMovedAsideWithAWarningAndANewOneStarts) {
  // One way to break a store: `damage` fills an existing, empty folder before the writer opens it.
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> damage;
  };
  const Case cases[] = {
      {"garbage",
       [](const fs::path& folder) {
         std::string bytes;
         // Bytes that are not a database, beside a journal that is not one either; both must be
         // moved aside.
         for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i * 7 + 3);
         std::ofstream(folder / kStoreFileName, std::ios::binary) << bytes;
         std::ofstream(folder / "history.sqlite-wal", std::ios::binary) << "not a journal";
       }},
      {"truncated",
       [](const fs::path& folder) {
         {
           // The store is filled by a normal writer first, so the damage is done to a real
           // database.
           auto store = OpenOrFail(folder, kNow - 10);
           ASSERT_TRUE(store);
           // Four hundred traces grow the file past five 4096-byte pages (asserted next), so
           // cutting it to three leaves pages the database expects missing.
           for (int i = 0; i < 400; ++i) ASSERT_TRUE(store->Append(Trace(kNow - i)).ok());
         }
         const fs::path file = folder / kStoreFileName;
         ASSERT_GT(fs::file_size(file), 5u * 4096);
         fs::resize_file(file, 3 * 4096);
       }},
      // Every page reads, yet the time index no longer finds its row.
      {"index that disagrees with its table",
       [](const fs::path& folder) {
         {
           auto store = OpenOrFail(folder, kNow - 10);
           ASSERT_TRUE(store);
           ASSERT_TRUE(store->Append(Segment(kNow)).ok());
         }
         const fs::path file = folder / kStoreFileName;
         // Root page numbers start at 1, so page n spans bytes (n - 1) * 4096 up to n * 4096; the
         // search starts there and the assertion keeps the hit inside that page.
         const int root = std::stoi(Query(file, "SELECT rootpage FROM sqlite_master WHERE name = 'segments_by_time'"));
         std::string bytes = ReadFile(file);
         const std::string time = {'\x65', '\x53', '\xF1', '\x00'};  // kNow, as a record holds it
         const std::size_t at = bytes.find(time, static_cast<std::size_t>(root - 1) * 4096);
         ASSERT_LT(at, static_cast<std::size_t>(root) * 4096);
         // Only the last of the four bytes changes, so the index entry holds a time no row has
         // while every page still parses.
         bytes[at + 3] = 1;
         std::ofstream(file, std::ios::binary) << bytes;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const fs::path folder = scratch.path() / "history";
    fs::create_directories(folder);
    c.damage(folder);
    // Read before the open, to check byte for byte that the moved-aside copy is the damaged file.
    const std::string damaged = ReadFile(folder / kStoreFileName);

    HistoryStore::Opened opened = HistoryStore::Open(folder.string(), kNow);
    ASSERT_TRUE(opened.store) << opened.error;
    EXPECT_EQ(opened.error, "");
    EXPECT_THAT(opened.warning, HasSubstr("damaged"));
    // The copy's name is the store's file name, then ".damaged-", then the `now` given to Open.
    EXPECT_THAT(opened.warning, HasSubstr("history.sqlite.damaged-1700000000"));
    EXPECT_EQ(ReadFile(folder / "history.sqlite.damaged-1700000000"), damaged);
    // The journal follows under the copy's name with "-wal" added.
    EXPECT_TRUE(fs::exists(folder / "history.sqlite.damaged-1700000000-wal"));

    EXPECT_THAT(opened.store->ReadTraces(0).records, IsEmpty());
    ASSERT_TRUE(opened.store->Append(Segment(kNow)).ok());
    EXPECT_THAT(opened.store->ReadSegments(0).records, ElementsAre(Segment(kNow)));
    opened.store.reset();
    // A second open finds the new file sound.
    auto again = OpenOrFail(folder, kNow + 1);
    ASSERT_TRUE(again);
    EXPECT_THAT(again->ReadSegments(0).records, ElementsAre(Segment(kNow)));
  }
}

TEST(HistoryStore, OnlyTheNewestDamagedCopiesAreKept) {
  ScratchDir scratch;
  const fs::path folder = scratch.path();
  // Two in the same second, so the second copy takes a number.
  for (std::int64_t now : {kNow, kNow + 100, kNow + 100, kNow + 200}) {
    // Each pass writes 1024 'x' followed by its own `now`, so the copies differ and can be told
    // apart by content.
    std::ofstream(folder / kStoreFileName, std::ios::binary) << std::string(1024, 'x') << now;
    HistoryStore::Opened opened = HistoryStore::Open(folder.string(), now);
    ASSERT_TRUE(opened.store) << opened.error;
    ASSERT_THAT(opened.warning, HasSubstr("damaged"));
  }
  std::set<std::string> copies;
  for (const std::string& name : Names(folder)) {
    // Journal and shared-memory files are left out, so only the main copies are counted.
    if (name.find(".damaged-") != std::string::npos && !name.ends_with("-wal") && !name.ends_with("-shm")) {
      copies.insert(name);
    }
  }
  // Four damaged opens leave three copies: the one from kNow is gone, and the second copy within
  // kNow + 100 took the number "-2".
  EXPECT_THAT(copies, ElementsAre("history.sqlite.damaged-1700000100", "history.sqlite.damaged-1700000100-2",
                                  "history.sqlite.damaged-1700000200"));
  EXPECT_EQ(ReadFile(folder / "history.sqlite.damaged-1700000100-2"), std::string(1024, 'x') + "1700000100");
}

// The writer keeps its journal for the file's life, so a reader never has to make one; a file
// whose journal is gone is read as it stands.
TEST(HistoryStore, OpeningReadOnlyCreatesAndChangesNothing) {
  ScratchDir scratch;
  // Both the folder and the file are missing.
  const fs::path missing = scratch.path() / "none" / kStoreFileName;
  HistoryStore::Opened none = HistoryStore::OpenReadOnly(missing.string());
  EXPECT_FALSE(none.store);
  EXPECT_EQ(none.error, "no history at " + missing.string());
  // The reader must not create even the folder.
  EXPECT_FALSE(fs::exists(missing.parent_path()));

  const fs::path folder = scratch.path() / "history";
  const fs::path file = folder / kStoreFileName;
  {
    auto writer = OpenOrFail(folder);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->Append(Segment(kNow)).ok());
    // A live writer's records are still in its journal: the reader sees them.
    auto reader = HistoryStore::OpenReadOnly(file.string());
    ASSERT_TRUE(reader.store) << reader.error;
    EXPECT_THAT(reader.store->ReadSegments(0).records, ElementsAre(Segment(kNow)));
    ASSERT_TRUE(writer->Append(Segment(kNow + 1)).ok());
    EXPECT_THAT(reader.store->ReadSegments(0).records, ElementsAre(Segment(kNow), Segment(kNow + 1)));
  }
  for (bool journal_removed : {false, true}) {
    SCOPED_TRACE(journal_removed ? "without its journal" : "as the writer left it");
    if (journal_removed) {
      fs::remove(folder / "history.sqlite-wal");
      fs::remove(folder / "history.sqlite-shm");
    }
    // Names and bytes are snapshotted before each reader opens, so anything it creates, deletes or
    // rewrites shows up as a difference.
    const std::set<std::string> before = Names(folder);
    const std::string bytes = ReadFile(file);
    {
      auto reader = HistoryStore::OpenReadOnly(file.string());
      ASSERT_TRUE(reader.store) << reader.error;
      EXPECT_THAT(reader.store->ReadSegments(0).records, ElementsAre(Segment(kNow), Segment(kNow + 1)));
      // A read-only store refuses both kinds of write.
      EXPECT_FALSE(reader.store->Append(Segment(kNow + 2)).ok());
      EXPECT_FALSE(reader.store->Prune(kNow + 200 * kDay).ok());
    }
    EXPECT_EQ(Names(folder), before);
    EXPECT_EQ(ReadFile(file), bytes);
  }

  // A damaged file is the writer's to move aside; a reader only says so.
  std::ofstream(file, std::ios::binary) << std::string(2048, 'x');
  const std::set<std::string> before = Names(folder);
  HistoryStore::Opened damaged = HistoryStore::OpenReadOnly(file.string());
  EXPECT_FALSE(damaged.store);
  // The reader reports SQLite's own complaint instead of moving the file.
  EXPECT_THAT(damaged.error, HasSubstr("not a database"));
  EXPECT_EQ(Names(folder), before);
  EXPECT_EQ(ReadFile(file), std::string(2048, 'x'));
}

TEST(HistoryStore, ADatabaseOfAnotherKindIsNoHistory) {
  ScratchDir scratch;
  const fs::path file = scratch.path() / "other.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // A table named like the store's but with one column `x`: a matching table name alone must not
  // pass as a history.
  sqlite3_exec(db, "CREATE TABLE segments (x)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  HistoryStore::Opened opened = HistoryStore::OpenReadOnly(file.string());
  EXPECT_FALSE(opened.store);
  EXPECT_EQ(opened.error, file.string() + " is not a history database");
}

TEST(HistoryStore, AFolderThatCannotBeMadeIsAnErrorNotAThrow) {
  ScratchDir scratch;
  // A plain file sits where the history folder's parent should be, so creating the folder must
  // fail.
  const std::string blocker = scratch.Write("file", "a file where the folder would go");
  HistoryStore::Opened opened = HistoryStore::Open(blocker + "/history", kNow);
  EXPECT_FALSE(opened.store);
  EXPECT_THAT(opened.error, HasSubstr("cannot make the history folder " + blocker + "/history"));
}

}  // namespace
}  // namespace history

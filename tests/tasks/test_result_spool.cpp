/*
 * Tests ResultSpool, the on-disk queue that keeps each upload as its own file until delivery. Add
 * writes an entry, which is then on its way. Failed makes it wait, TakeOldest hands out the oldest
 * waiting entry, and Delivered removes its file. Load rebuilds the index from the folder and moves
 * damaged files aside. Limits on entry count, total bytes and age drop the oldest entries, each
 * with a log line. Time comes from a clock each test moves, so ages and file order are exact.
 */
#include "tasks/result_spool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "support/own_log.h"
#include "support/scratch_dir.h"

namespace tasks {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_support::OwnLog;
using testing_support::ReadFile;
using testing_support::ScratchDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A clock the test moves.
struct TestClock {
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(1'765'650'000s);
  // The lambda captures this clock, so the clock must outlive every spool given it; the fixture
  // member lives for the whole test.
  ResultSpool::Clock Get() {
    return [this] { return now; };
  }
};

SpoolEntry Entry(const std::string& test_id, const std::string& body = "log=rtt=12", const std::string& tid = "1") {
  // The second field is the group and the third the task, as the log lines naming group 7, task 1
  // show.
  return SpoolEntry{test_id, "7", tid, "http://127.0.0.1:8000/dad-ozo/upload.php?k=1&groupid=" + test_id, body};
}

std::vector<std::string> TestIds(const ResultSpool& spool) {
  std::vector<std::string> ids;
  for (const SpooledResult& entry : spool.Entries()) ids.push_back(entry.test_id);
  return ids;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& file : fs::directory_iterator(folder)) {
    if (file.is_regular_file()) names.push_back(file.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat facts {};
  ::stat(path.c_str(), &facts);
  return facts.st_mode & 0777;
}

class ResultSpoolTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return dir_.path() / "upload" / "spool"; }
  std::unique_ptr<ResultSpool> Spool(SpoolLimits limits = {}) {
    auto spool = std::make_unique<ResultSpool>(Folder(), limits, clock_.Get());
    // Load runs before any other call, which is how a second spool over the same folder finds the
    // files the first one left.
    spool->Load();
    return spool;
  }

  ScratchDir dir_;
  TestClock clock_;
};

TEST_F(ResultSpoolTest, AnUploadIsOnDiskBeforeItGoesAndOnlyDeliveryRemovesIt) {
  auto spool = Spool();
  const std::optional<std::string> name = spool->Add(Entry("T1"));
  ASSERT_TRUE(name);
  EXPECT_EQ(ModeOf(Folder()), 0700u);
  EXPECT_EQ(ModeOf(Folder() / *name), 0600u);
  // A single regular file shows that the write left no temporary file beside the entry.
  EXPECT_THAT(FilesIn(Folder()), ElementsAre(*name));  // nothing left beside it
  // On its first way it is not yet a result waiting for the user to hear of.
  EXPECT_EQ(spool->Waiting(), 0u);
  EXPECT_EQ(spool->KeptOf("T1"), 1u);
  EXPECT_EQ(spool->OnItsWayOf("T1"), 1u);

  // Failed moves the entry from on its way to waiting and counts an attempt, but keeps its file.
  spool->Failed(*name);
  EXPECT_EQ(spool->Waiting(), 1u);
  EXPECT_EQ(spool->OnItsWayOf("T1"), 0u);
  EXPECT_TRUE(fs::exists(Folder() / *name));

  const std::optional<SpooledResult> taken = spool->TakeOldest();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->attempts, 1);
  EXPECT_FALSE(spool->TakeOldest()) << "an entry on its way is not taken twice";
  spool->Delivered(taken->name);
  EXPECT_THAT(FilesIn(Folder()), IsEmpty());
  EXPECT_EQ(spool->KeptOf("T1"), 0u);
}

TEST_F(ResultSpoolTest, ANextStartFindsEveryEntryWithItsAttemptsAndSendsTheSameBytesOldestFirst) {
  // Whatever a server put into a test id or an engine into a result survives the file.
  const std::string body = std::string("log=a\n\nb\r\n\\n\0z", 15) + "\xE4\xBC\x98";
  // A URL longer than most headers: the start reads further for it.
  const SpoolEntry odd{"T\n2\\x", "g\r1", "t 3", "http://127.0.0.1/u?k=1&groupid=T" + std::string(10000, 'u'), body};
  {
    auto first = Spool();
    const auto one = first->Add(Entry("T1"));
    clock_.now += 1s;
    const auto two = first->Add(odd);
    ASSERT_TRUE(one && two);
    // Failing the same entry twice counts two attempts, so the reloaded entry reports 2.
    first->Failed(*two);
    first->Failed(*two);  // the answer of a kill's victim never comes: `one` stays on its way
  }
  auto again = Spool();
  // Both entries come back in the order they were added, one second apart. The entry that was on
  // its way is waiting again with no attempt counted.
  EXPECT_THAT(TestIds(*again), ElementsAre("T1", odd.test_id));
  EXPECT_EQ(again->Waiting(), 2u);
  const auto first = again->TakeOldest();
  const auto second = again->TakeOldest();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->test_id, "T1");
  EXPECT_EQ(first->attempts, 0);
  EXPECT_EQ(second->gid, odd.gid);
  EXPECT_EQ(second->tid, odd.tid);
  EXPECT_EQ(second->url, odd.url);
  EXPECT_EQ(second->attempts, 2);
  // The body with NUL, CR LF, backslashes and UTF-8 bytes reads back byte for byte, and the
  // 10000-byte URL survives too.
  EXPECT_EQ(again->ReadBody(second->name), body);
  EXPECT_EQ(again->ReadBody(first->name), "log=rtt=12");
}

TEST_F(ResultSpoolTest, DamagedEntriesAreMovedAsideAndTheOthersKept) {
  std::string whole;
  {
    auto spool = Spool();
    ASSERT_TRUE(spool->Add(Entry("T1")));
    clock_.now += 1s;
    ASSERT_TRUE(spool->Add(Entry("T2", "log=" + std::string(100, 'x'))));
    clock_.now += 1s;
    ASSERT_TRUE(spool->Add(Entry("T3")));
  }
  // Entries T1 to T3 were added a second apart, and T2's file is the one the cases overwrite.
  const std::vector<std::string> names = FilesIn(Folder());
  ASSERT_EQ(names.size(), 3u);
  whole = ReadFile(Folder() / names[1]);
  struct Case {
    std::string what;
    std::string content;
  };
  const Case cases[] = {
      {"cut in its body", whole.substr(0, whole.size() - 10)},
      {"cut in its header", whole.substr(0, 40)},
      {"longer than it says", whole + "more"},
      {"not an entry", "GET / HTTP/1.0\r\n\r\n"},
      {"empty", ""},
      {"attempts not digits", std::string(whole).replace(22, 3, "abc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites T2's file, leaves a half-written part file behind and loads again.
    // Afterwards the part file is gone and only T2's file sits in the damaged folder, logged once.
    std::ofstream(Folder() / names[1], std::ios::binary | std::ios::trunc) << c.content;
    std::ofstream(Folder() / ".0000000000001-9-000001.result.part") << "half";  // a kill mid-write
    OwnLog log;
    auto spool = Spool();
    EXPECT_THAT(TestIds(*spool), ElementsAre("T1", "T3"));
    EXPECT_THAT(FilesIn(Folder()), ElementsAre(names[0], names[2]));
    EXPECT_TRUE(fs::exists(Folder() / ResultSpool::kDamagedFolder / names[1]));
    EXPECT_EQ(log.Count("the upload spool entry " + names[1] + " is damaged"), 1u) << log.Text();
    fs::rename(Folder() / ResultSpool::kDamagedFolder / names[1], Folder() / names[1]);
  }
}

TEST_F(ResultSpoolTest, AnEntryDamagedWhileWaitingIsDroppedWhenItsTurnComes) {
  auto spool = Spool();
  const auto name = spool->Add(Entry("T1"));
  ASSERT_TRUE(spool->Add(Entry("T2")));
  spool->Failed(*name);
  const std::string whole = ReadFile(Folder() / *name);
  // Cutting one byte after the entry is indexed damages it without the spool noticing until its
  // body is read.
  std::ofstream(Folder() / *name, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() - 1);
  const auto taken = spool->TakeOldest();
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->name, *name);
  // Reading the damaged body gives nothing, removes the entry from the index and moves its file
  // aside.
  EXPECT_EQ(spool->ReadBody(*name), std::nullopt);
  EXPECT_THAT(TestIds(*spool), ElementsAre("T2"));
  EXPECT_TRUE(fs::exists(Folder() / ResultSpool::kDamagedFolder / *name));
}

TEST_F(ResultSpoolTest, TheBoundsDropTheOldestFirstEachWithALineNamingItsTest) {
  struct Case {
    std::string what;
    SpoolLimits limits;
    int adds;
    std::vector<std::string> kept;
  };
  // An entry's file is its header (about 150 bytes here) and its body of 1000.
  const std::string body(1000, 'r');
  // In the bytes case each file is about 1150 bytes, so two (about 2300) fit under 2600 and a
  // third would not, leaving T3 and T4 after four adds. With 900 bytes no single entry fits, so
  // Add refuses both and nothing is kept.
  const Case cases[] = {
      {"entries", {3, 1 << 20, 7 * 24h}, 5, {"T3", "T4", "T5"}},
      {"bytes", {1000, 2600, 7 * 24h}, 4, {"T3", "T4"}},
      {"one too large for all", {1000, 900, 7 * 24h}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Folder());
    OwnLog log;
    auto spool = Spool(c.limits);
    for (int n = 1; n <= c.adds; ++n) {
      const auto name = spool->Add(Entry("T" + std::to_string(n), body));
      // Failing each added entry makes it waiting, which is why the drop lines report one failed
      // attempt.
      if (name) spool->Failed(*name);
      clock_.now += 1s;
    }
    EXPECT_EQ(TestIds(*spool), c.kept);
    EXPECT_EQ(FilesIn(Folder()).size(), c.kept.size());
    // In every case the dropped tests are the first ones added.
    for (int n = 1; n <= c.adds - static_cast<int>(c.kept.size()); ++n) {
      const std::string id = "T" + std::to_string(n);
      if (c.kept.empty()) {
        EXPECT_EQ(log.Count("the result of test " + id + " (group 7, task 1) is larger than the upload spool holds"), 1u);
      } else {
        EXPECT_EQ(log.Count("the result of test " + id + " (group 7, task 1, 1 failed attempts) is dropped"), 1u)
            << log.Text();
      }
    }
  }
}

TEST_F(ResultSpoolTest, ResultsOlderThanAWeekAreDroppedAtTheNextLookAndAtTheNextStart) {
  {
    auto spool = Spool();
    ASSERT_TRUE(spool->Add(Entry("old")));
    clock_.now += 3 * 24h;
    const auto young = spool->Add(Entry("young"));
    ASSERT_TRUE(young);
    spool->Failed(*young);
    // At this moment the old entry is seven days and one second old, past the week limit, while
    // young is four days and one second old.
    clock_.now += 4 * 24h + 1s;
    OwnLog log;
    const auto taken = spool->TakeOldest();  // the old one was on its way; it goes all the same
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->test_id, "young");
    EXPECT_THAT(TestIds(*spool), ElementsAre("young"));
    EXPECT_EQ(log.Count("the result of test old (group 7, task 1, 0 failed attempts) is dropped"), 1u) << log.Text();
    // Failing the taken entry again brings young to two attempts, which the drop line at the next
    // start reports.
    spool->Failed(taken->name);
  }
  clock_.now += 3 * 24h;
  OwnLog log;
  // Three more days put young seven days and one second past its Add, so Load drops it, although
  // its last failure was only three days earlier.
  auto spool = Spool();
  EXPECT_THAT(TestIds(*spool), IsEmpty());
  EXPECT_THAT(FilesIn(Folder()), IsEmpty());
  EXPECT_EQ(log.Count("the result of test young (group 7, task 1, 2 failed attempts) is dropped"), 1u);
}

TEST_F(ResultSpoolTest, RunThreadsAddingAtOnceStayWithinTheBoundsAndMatchTheDisk) {
  auto spool = Spool({40, 1 << 20, 7 * 24h});
  std::vector<std::thread> runs;
  for (int t = 0; t < 4; ++t) {
    // Four threads add 30 entries each against a 40-entry limit. Each delivers a third, fails a
    // third and leaves the rest on their way, so drops by the bound race with adds and deliveries.
    runs.emplace_back([&spool, t] {
      for (int n = 0; n < 30; ++n) {
        const auto name = spool->Add(Entry("T" + std::to_string(t), "log=" + std::to_string(n)));
        if (name && n % 3 == 0) spool->Delivered(*name);
        if (name && n % 3 == 1) spool->Failed(*name);
      }
    });
  }
  for (auto& run : runs) run.join();
  const std::vector<SpooledResult> entries = spool->Entries();
  EXPECT_LE(entries.size(), 40u);
  std::vector<std::string> indexed;
  for (const auto& entry : entries) indexed.push_back(entry.name);
  std::sort(indexed.begin(), indexed.end());
  // Once the threads are done, the index and the folder must name the same files.
  EXPECT_EQ(FilesIn(Folder()), indexed);
}

}  // namespace
}  // namespace tasks

// The screenshot recorder on the virtual clock, with pictures from a script: what it saves,
// under which names, and what it does with a folder it cannot write.
#include "app/screenshot_recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>

#include "support/own_log.h"
#include "support/scratch_dir.h"
#include "support/virtual_loop.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing_support::ReadFile;
namespace fs = std::filesystem;

// Hands out one scripted picture per call, then nothing; counts the calls.
struct ScriptedScreen {
  // The lambda keeps this, so the ScriptedScreen has to outlive whatever holds the source. Every
  // call counts, even once the queue is empty, and a scripted nullopt gives the same nullopt as an
  // empty queue.
  ScreenshotSource Source() {
    return [this]() -> std::optional<Screenshot> {
      ++calls;
      if (pictures.empty()) return std::nullopt;
      std::optional<Screenshot> next = pictures.front();
      pictures.pop_front();
      return next;
    };
  }
  std::deque<std::optional<Screenshot>> pictures;
  int calls = 0;
};

// The folder's file names, sorted.
std::vector<std::string> Files(const fs::path& folder) {
  std::vector<std::string> names;
  // directory_iterator yields entries in no set order, hence the sort; it throws when the folder
  // is missing, so this is called only where the folder exists.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Recorder : public ::testing::Test {
 protected:
  testing_support::ScratchDir dir;
  fs::path folder = dir.path() / "shots";
  testing_support::VirtualLoop loop;
  ScriptedScreen screen;
};

TEST_F(Recorder, SavesAPictureOnlyWhenItDiffersFromTheLastOneSaved) {
  // Trace: A is saved as 001-report; the second A matches it and is skipped; B differs and becomes
  // 002-run; trace's B matches by content although its name differs; A differs again and becomes
  // 003-report; nullopt saves nothing; the empty picture is not saved and leaves A as the last
  // one, so the final A is skipped too.
  screen.pictures = {Screenshot{"report", "A"}, Screenshot{"report", "A"}, Screenshot{"run", "B"},
                     Screenshot{"trace", "B"},  Screenshot{"report", "A"}, std::nullopt,
                     Screenshot{"report", ""},  Screenshot{"report", "A"}};
  ScreenshotRecorder recorder(loop, folder, screen.Source());
  for (int tick = 0; tick < 8; ++tick) loop.AdvanceBy(kScreenshotPeriod);

  EXPECT_EQ(screen.calls, 8);
  EXPECT_EQ(recorder.saved(), 3);
  ASSERT_THAT(Files(folder), ElementsAre("001-report.png", "002-run.png", "003-report.png"));
  EXPECT_EQ(ReadFile(folder / "001-report.png"), "A");
  EXPECT_EQ(ReadFile(folder / "002-run.png"), "B");
  EXPECT_EQ(ReadFile(folder / "003-report.png"), "A");
}

TEST_F(Recorder, TakesAPictureEveryPeriodAndNoneAfterItIsGone) {
  {
    ScreenshotRecorder recorder(loop, folder, screen.Source());
    // The first picture comes after one full period, not at construction.
    loop.AdvanceBy(kScreenshotPeriod - 1ms);
    EXPECT_EQ(screen.calls, 0);
    loop.AdvanceBy(1ms);
    EXPECT_EQ(screen.calls, 1);
    loop.AdvanceBy(kScreenshotPeriod * 3);
    EXPECT_EQ(screen.calls, 4);
  }
  // Destroying the recorder stops its timer; the screen still exists, so any late call would show
  // in calls.
  loop.AdvanceBy(kScreenshotPeriod * 3);
  EXPECT_EQ(screen.calls, 4);
}

TEST_F(Recorder, NumbersGoOnAfterTheHighestPictureAlreadyInTheFolder) {
  fs::create_directories(folder);
  // Only 007 and 012 count, so the next number is 13: a wrong extension, a name not starting with
  // a digit, a leading dot and the thirteen-digit name are all passed over.
  for (const char* name : {"007-run.png", "012-report.png", "notes.txt", "099-run.txt", "abc-1.png", "-5.png",
                           "1234567890123-huge.png", ".020-run.png.part"}) {
    std::ofstream(folder / name) << "old";
  }
  screen.pictures = {Screenshot{"report", "new"}};
  ScreenshotRecorder recorder(loop, folder, screen.Source());
  recorder.Capture();
  EXPECT_EQ(ReadFile(folder / "013-report.png"), "new");
  EXPECT_EQ(ReadFile(folder / "007-run.png"), "old") << "an earlier picture is never overwritten";
}

TEST_F(Recorder, CountsPastThreeDigits) {
  fs::create_directories(folder);
  // 999 plus one widens to four digits rather than wrapping, so three digits is only the least
  // width.
  std::ofstream(folder / "999-run.png") << "old";
  screen.pictures = {Screenshot{"run", "new"}};
  ScreenshotRecorder recorder(loop, folder, screen.Source());
  recorder.Capture();
  EXPECT_EQ(ReadFile(folder / "1000-run.png"), "new");
}

TEST_F(Recorder, AFolderThatCannotBeWrittenIsReportedOnceAndThePictureComesWhenItCan) {
  testing_support::OwnLog log;
  std::ofstream(folder) << "a file where the folder should be";
  screen.pictures = {Screenshot{"report", "A"}, Screenshot{"run", "B"}, Screenshot{"run", "B"},
                     Screenshot{"report", "C"}};
  ScreenshotRecorder recorder(loop, folder, screen.Source());
  recorder.Capture();
  // Both A and B fail, with a regular file at the folder's path; the report appears once for this
  // run of failures.
  recorder.Capture();
  EXPECT_EQ(recorder.saved(), 0);
  EXPECT_EQ(log.Count("a screenshot could not be saved in " + folder.string()), 1u);

  fs::remove(folder);
  // With the file gone, the third picture B is saved as 001: the failed B was not taken as the
  // last saved picture, else this one would be skipped as a repeat.
  recorder.Capture();
  recorder.Capture();
  EXPECT_EQ(recorder.saved(), 2);
  // Failed pictures used up no numbers.
  EXPECT_THAT(Files(folder), ElementsAre("001-run.png", "002-report.png"));
  EXPECT_EQ(log.Count("a screenshot could not be saved"), 1u);
}

TEST_F(Recorder, ASecondFailureAfterASuccessIsReportedAgain) {
  testing_support::OwnLog log;
  screen.pictures = {Screenshot{"report", "A"}, Screenshot{"run", "B"}, Screenshot{"run", "C"}};
  ScreenshotRecorder recorder(loop, folder, screen.Source());
  recorder.Capture();
  // Reports: B fails here (first), C succeeds once the file is gone, D fails again (second), since
  // a success ends the run of failures.
  fs::remove_all(folder);
  std::ofstream(folder) << "in the way";
  recorder.Capture();
  fs::remove(folder);
  recorder.Capture();
  fs::remove_all(folder);
  std::ofstream(folder) << "in the way";
  // The three scripted pictures are used up, so D is queued for the last capture.
  screen.pictures = {Screenshot{"run", "D"}};
  recorder.Capture();
  EXPECT_EQ(log.Count("a screenshot could not be saved"), 2u);
}

TEST(ScreenshotFolder, IsUnsetWithoutAValueAndAbsoluteAgainstTheStartFolder) {
  // Null or empty gives no folder; an absolute path stays as it is; a relative one is joined onto
  // the current folder.
  EXPECT_EQ(ScreenshotFolder(nullptr), std::nullopt);
  EXPECT_EQ(ScreenshotFolder(""), std::nullopt);
  EXPECT_EQ(ScreenshotFolder("/var/shots"), fs::path("/var/shots"));
  EXPECT_EQ(ScreenshotFolder("build/shots"), fs::current_path() / "build/shots");
}

}  // namespace
}  // namespace app

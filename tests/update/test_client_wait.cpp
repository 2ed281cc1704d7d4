/*
 * Tests how the updater finds running processes and waits for them to end. FakeProc builds a
 * scratch directory shaped like /proc, so ProcessesRunning can be given entries whose exe link
 * names any program, and StartSleeper supplies real long-lived child processes for WaitForExit and
 * WaitForClient. Each wait has either the current time as its deadline, to see what it decides at
 * once, or a deadline kSafety away on another thread while the test ends the processes it waits
 * for.
 */
#include "update/client_wait.h"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "support/own_log.h"
#include "support/scratch_dir.h"
#include "util/child_process.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testing_support::OwnLog;
using testing_support::ScratchDir;

// Only a safety net: every wait below ends on an event long before it.
constexpr auto kSafety = 60s;

// A /proc of the test's own: <pid>/exe links to what that process runs.
class FakeProc {
 public:
  // The link target is stored as given and need not exist, so a name with " (deleted)" appended
  // can be listed the way the kernel shows a replaced program.
  void Add(const std::string& name, const std::string& program) {
    fs::create_directories(dir_.path() / name);
    fs::create_symlink(program, dir_.path() / name / "exe");
  }
  std::string root() const { return dir_.path().string(); }

 private:
  ScratchDir dir_;
};

// sleep 1000 outlives any test here; a spawn error is thrown so the test stops at its start.
util::ChildProcess StartSleeper() {
  std::error_code error;
  util::ChildProcess child = util::ChildProcess::Spawn("/bin/sleep", {"1000"}, error);
  if (error) throw std::system_error(error, "sleep");
  return child;
}

TEST(ProcessesRunning, FindsTheProgramAlsoOnceItWasReplaced) {
  FakeProc proc;
  proc.Add("101", "/opt/zel/bin/zel");
  proc.Add("102", "/opt/zel/bin/zel (deleted)");
  proc.Add("103", "/opt/zel/bin/zel2");
  proc.Add("104", "/opt/other/bin/zel");
  proc.Add("105", "/opt/zel/bin/update");
  proc.Add("self", "/opt/zel/bin/zel");  // not a process id
  proc.Add("1x", "/opt/zel/bin/zel");
  fs::create_directories(proc.root() + "/106");  // a process whose program we may not read
  // Only the exact path, or that path with " (deleted)" appended, matches: 103's longer name,
  // 104's other folder and 105's other program do not, names that are not numbers are skipped and
  // 106, without an exe link, is passed over. A root that does not exist gives no processes rather
  // than an error.
  EXPECT_THAT(ProcessesRunning(proc.root(), "/opt/zel/bin/zel"), UnorderedElementsAre(101, 102));
  EXPECT_THAT(ProcessesRunning(proc.root() + "/absent", "/opt/zel/bin/zel"), ::testing::IsEmpty());
}

TEST(ProcessesRunning, SeesARealProcess) {
  util::ChildProcess sleeper = StartSleeper();
  // The exe link holds the resolved path, hence fs::canonical; Contains allows for other sleep
  // processes on the machine.
  EXPECT_THAT(ProcessesRunning("/proc", fs::canonical("/bin/sleep").string()), ::testing::Contains(sleeper.pid()));
}

TEST(WaitForExit, AProcessThatIsGoneHasEnded) {
  util::ChildProcess gone = StartSleeper();
  const pid_t pid = gone.pid();
  gone.Stop();  // reaped: the id names nothing now
  // With the deadline already reached, true can only mean nothing is left running; an empty list
  // counts as all ended.
  EXPECT_TRUE(WaitForExit({pid}, Clock::now()));
  EXPECT_TRUE(WaitForExit({}, Clock::now()));
}

TEST(WaitForExit, ARunningProcessOutlastsTheDeadline) {
  util::ChildProcess sleeper = StartSleeper();
  util::ChildProcess gone = StartSleeper();
  const pid_t gone_pid = gone.pid();
  gone.Stop();
  // One live id among the given ones is enough for false once the deadline passes.
  EXPECT_FALSE(WaitForExit({gone_pid, sleeper.pid()}, Clock::now()));
  EXPECT_EQ(sleeper.Wait(Clock::now()).outcome, util::WaitOutcome::kTimedOut);  // untouched
}

TEST(WaitForExit, ReturnsWhenTheLastProcessEnds) {
  util::ChildProcess first = StartSleeper();
  util::ChildProcess second = StartSleeper();
  auto waited = std::async(std::launch::async,
                           [&] { return WaitForExit({first.pid(), second.pid()}, Clock::now() + kSafety); });
  kill(first.pid(), SIGTERM);
  kill(second.pid(), SIGTERM);
  // The bounded wait turns a hang into a failure; the kSafety deadline given to WaitForExit also
  // ends the thread, which the future's destructor waits for.
  ASSERT_EQ(waited.wait_for(kSafety), std::future_status::ready);
  EXPECT_TRUE(waited.get());
}

TEST(WaitForClient, WaitsForTheGivenProcessAndTheInstallsClients) {
  util::ChildProcess given = StartSleeper();
  util::ChildProcess client = StartSleeper();
  FakeProc proc;
  proc.Add(std::to_string(client.pid()), "/opt/zel/bin/zel");
  OwnLog log;
  EXPECT_FALSE(WaitForClient(given.pid(), "/opt/zel/bin/zel", proc.root(), Clock::now()));
  given.Stop();
  // With the given process gone, the client in the listing alone keeps the wait from succeeding,
  // and the log names its id and program.
  EXPECT_FALSE(WaitForClient(given.pid(), "/opt/zel/bin/zel", proc.root(), Clock::now()));
  EXPECT_THAT(log.Text(),
              HasSubstr("waiting for process " + std::to_string(client.pid()) + " (/opt/zel/bin/zel) to end"));

  auto waited = std::async(std::launch::async,
                           [&] { return WaitForClient(0, "/opt/zel/bin/zel", proc.root(), Clock::now() + kSafety); });
  // As the kernel does, the listing loses the client when it ends.
  fs::remove_all(proc.root() + "/" + std::to_string(client.pid()));
  // Also ending the real process, so a check by id sees it gone as well.
  client.Stop();
  ASSERT_EQ(waited.wait_for(kSafety), std::future_status::ready);
  EXPECT_TRUE(waited.get());
}

TEST(WaitForClient, NothingToWaitForEndsAtOnce) {
  FakeProc proc;
  proc.Add("4242", "/opt/other/bin/zel");
  // The only listed process runs another program, so true comes even with the deadline already
  // reached.
  EXPECT_TRUE(WaitForClient(0, "/opt/zel/bin/zel", proc.root(), Clock::now()));
}

}  // namespace
}  // namespace update

/*
 * Exercises ChildProcess. It starts a program directly by path with an argument vector, and Wait
 * reports how it ended against a deadline and an optional CancelEvent. Stop kills the child's
 * whole process group, and destruction or move-assignment reaps the child unless Release has
 * handed it to the caller. Helpers read /proc to observe what the class does not expose: a
 * process's state letter, whether a pid is still an unreaped child of the test, and which system
 * call a thread is blocked in. Children are /bin/sh scripts, so each case controls the exit
 * status, the signals and any grandchildren.
 */
#include "util/child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/scratch_dir.h"
#include "util/inherited_descriptors.h"

namespace util {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing_support::ReadFile;
using testing_support::ScratchDir;

// Only a safety net: every wait below ends on an event long before it.
ChildProcess::Clock::time_point SafetyNet() { return ChildProcess::Clock::now() + 60s; }

ChildProcess Shell(const std::string& script, std::vector<std::string> arguments = {}) {
  // The inserted "sh" becomes $0, so the caller's arguments arrive as $1 onward. A failed spawn is
  // recorded as a test failure, but the handle is still returned.
  arguments.insert(arguments.begin(), {"-c", script, "sh"});
  std::error_code error;
  ChildProcess child = ChildProcess::Spawn("/bin/sh", arguments, error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_TRUE(child.valid());
  return child;
}

// The state letter of a process, or 0 when it is gone.
char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself contain spaces or ')', so the last ')' marks its
  // end. The state letter sits two characters after it, past one space. A missing file gives empty
  // text and thus 0.
  std::size_t end = text.rfind(')');
  return end == std::string::npos || end + 2 >= text.size() ? 0 : text[end + 2];
}

bool IsOurUnreapedChild(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the child waitable, so this probe does not reap it. waitid succeeds while the
  // pid is an unreaped child of this process, whether running or ended, and fails once it is
  // reaped or not ours.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Waits for `path` to appear (a child writes it with a rename, so it is whole).
std::string WaitForFile(const fs::path& path) {
  // Polls every 10 ms for up to 6000 rounds, about a minute, then reads whatever is there.
  for (int i = 0; i < 6000 && !fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
  return ReadFile(path);
}

TEST(ChildProcess, ExitCodesAndEndingSignalsAreReported) {
  struct Case {
    std::string script;
    int exit_code;
    int signal;
  };
  // A shell killed by a signal is reported as exit_code -1 together with the signal number. A
  // normal exit reports signal 0.
  const Case cases[] = {
      {"exit 0", 0, 0}, {"exit 3", 3, 0}, {"exit 255", 255, 0}, {"kill -TERM $$", -1, SIGTERM}, {"kill -KILL $$", -1, SIGKILL},
  };
  for (const Case& c : cases) {
    ChildProcess child = Shell(c.script);
    WaitResult result = child.Wait(SafetyNet());
    EXPECT_EQ(result.outcome, WaitOutcome::kExited) << c.script;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.script;
    EXPECT_EQ(result.signal, c.signal) << c.script;
    // A second Wait with no time left returns the same outcome and exit code as the first.
    WaitResult again = child.Wait(ChildProcess::Clock::now());
    EXPECT_EQ(again.outcome, WaitOutcome::kExited) << c.script;
    EXPECT_EQ(again.exit_code, c.exit_code) << c.script;
  }
}

TEST(ChildProcess, ArgumentsArriveVerbatimInANewSessionWithNullStreams) {
  ScratchDir dir;
  const std::string out = (dir.path() / "out.txt").string();
  // The script records its pid, fields 5 and 6 of its stat line (process group and session), the
  // targets of descriptors 0 to 2, and each argument in brackets. Expecting both ids to equal the
  // pid shows the child leads its own group and session. The shell syntax and the empty string
  // show that no shell re-reads the arguments.
  ChildProcess child = Shell(
      "out=$1; shift; fd0=$(readlink /proc/$$/fd/0); fd1=$(readlink /proc/$$/fd/1); fd2=$(readlink /proc/$$/fd/2); "
      "ids=$(cut -d' ' -f5,6 /proc/$$/stat); "
      "{ echo $$; echo \"$ids\"; echo \"$fd0 $fd1 $fd2\"; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$out\"",
      {out, "two words", "", "\"quoted\"", "$(touch pwned)", "*"});
  ASSERT_EQ(child.Wait(SafetyNet()).exit_code, 0);
  std::istringstream report(ReadFile(out));
  std::vector<std::string> lines;
  for (std::string line; std::getline(report, line);) lines.push_back(line);
  const std::string pid = std::to_string(child.pid());
  EXPECT_THAT(lines, ElementsAre(pid, pid + " " + pid, "/dev/null /dev/null /dev/null", "[two words]", "[]",
                                 "[\"quoted\"]", "[$(touch pwned)]", "[*]"));
}

TEST(ChildProcess, TheChildHoldsNoneOfOurDescriptors) {
  ScratchDir dir;
  testing_descriptors::OpenDescriptors open(dir.Write("held.txt", ""));
  ASSERT_TRUE(open.ok());
  const std::string out = (dir.path() / "out.txt").string();
  std::error_code error;
  ChildProcess child = ChildProcess::Spawn("/bin/sh", testing_descriptors::HeldScriptArguments(out, open), error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_EQ(child.Wait(SafetyNet()).exit_code, 0);
  // The script's report must be "held:" with nothing after it.
  EXPECT_EQ(ReadFile(out), "held:\n");
}

TEST(ChildProcess, WhatCannotStartIsAnErrorAndNoHandle) {
  ScratchDir dir;
  const std::string not_executable = dir.Write("plain.txt", "#!/bin/sh\nexit 0\n");
  struct Case {
    std::string path;
    std::vector<std::string> arguments;
    std::errc expected;
  };
  // Spawn uses the path exactly as given. A bare name is not searched for, an empty path fails as
  // missing, and a file without execute permission gives permission_denied. A NUL inside the path
  // or an argument is rejected before anything starts, since execve strings end at the first NUL.
  const Case cases[] = {
      {(dir.path() / "absent").string(), {}, std::errc::no_such_file_or_directory},
      {"sh", {"-c", "exit 0"}, std::errc::no_such_file_or_directory},  // never searched in PATH
      {"", {}, std::errc::no_such_file_or_directory},
      {not_executable, {}, std::errc::permission_denied},
      {std::string("/bin/sh\0-x", 10), {}, std::errc::invalid_argument},
      {"/bin/sh", {"-c", std::string("exit 0\0; exit 1", 15)}, std::errc::invalid_argument},
  };
  for (const Case& c : cases) {
    std::error_code error;
    ChildProcess child = ChildProcess::Spawn(c.path, c.arguments, error);
    // Every failure leaves an invalid handle whose pid is -1.
    EXPECT_TRUE(error == c.expected) << c.path << ": " << error.message();
    EXPECT_FALSE(child.valid()) << c.path;
    EXPECT_EQ(child.pid(), -1) << c.path;
  }
}

TEST(ChildProcess, APassedDeadlineLeavesTheChildRunning) {
  ChildProcess child = Shell("exec sleep 1000");
  // A deadline at or before now makes Wait a check that does not block.
  EXPECT_EQ(child.Wait(ChildProcess::Clock::now()).outcome, WaitOutcome::kTimedOut);
  EXPECT_EQ(child.Wait(ChildProcess::Clock::now() + 20ms).outcome, WaitOutcome::kTimedOut);
  // The state letter is neither 'Z' nor 0, so the child is still alive.
  EXPECT_NE(StateOf(child.pid()), 'Z');
  EXPECT_NE(StateOf(child.pid()), 0);

  child.Stop();
  // With no time to spare, Wait already finds the child ended by SIGKILL, and afterwards its /proc
  // entry is gone.
  WaitResult result = child.Wait(ChildProcess::Clock::now());
  EXPECT_EQ(result.outcome, WaitOutcome::kExited);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(StateOf(child.pid()), 0);  // reaped
}

// True once `thread` sleeps in poll(), i.e. inside Wait.
bool IsPolling(pid_t thread) {
  // The file begins with the number of the system call the thread is blocked in. Matching poll or
  // ppoll lets the canceller signal during the wait rather than before it.
  std::ifstream syscall("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  syscall >> number;
  return number == SYS_poll || number == SYS_ppoll;
}

TEST(ChildProcess, ACancelFromAnotherThreadEndsTheWait) {
  ChildProcess child = Shell("exec sleep 1000");
  CancelEvent cancel;
  EXPECT_FALSE(cancel.IsSignalled());
  const pid_t waiter = gettid();
  std::thread canceller([&cancel, waiter] {
    // Gives up after 60000 checks of 1 ms each and signals anyway.
    for (int i = 0; i < 60000 && !IsPolling(waiter); ++i) std::this_thread::sleep_for(1ms);
    cancel.Signal();
  });
  WaitResult result = child.Wait(SafetyNet(), cancel);
  canceller.join();
  EXPECT_EQ(result.outcome, WaitOutcome::kCancelled);
  EXPECT_TRUE(cancel.IsSignalled());
  EXPECT_NE(StateOf(child.pid()), 'Z');  // still running: cancelling is not stopping

  // A signalled event stays signalled, and an ended child beats it.
  EXPECT_EQ(child.Wait(SafetyNet(), cancel).outcome, WaitOutcome::kCancelled);
  child.Stop();
  // Once the child is killed, Wait reports kExited even though the event is still signalled.
  EXPECT_EQ(child.Wait(SafetyNet(), cancel).outcome, WaitOutcome::kExited);
}

TEST(ChildProcess, StopKillsTheWholeProcessGroup) {
  ScratchDir dir;
  const fs::path out = dir.path() / "grandchild";
  // The shell backgrounds a sleep, writes the sleep's pid to a temporary file that is renamed into
  // place, and then waits for the sleep.
  ChildProcess child = Shell("sleep 1000 & echo $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; wait", {out.string()});
  const pid_t grandchild = std::stoi(WaitForFile(out));
  ASSERT_GT(grandchild, 0);
  ASSERT_NE(StateOf(grandchild), 0);

  child.Stop();
  EXPECT_EQ(child.Wait(ChildProcess::Clock::now()).signal, SIGKILL);
  // The grandchild's new parent reaps it; until then it is a zombie.
  char state = StateOf(grandchild);
  // Checks every 10 ms, for up to about a minute, until the grandchild is gone or a zombie.
  for (int i = 0; i < 6000 && state != 0 && state != 'Z'; ++i, state = StateOf(grandchild)) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(state == 0 || state == 'Z') << state;
  child.Stop();  // a second stop does nothing
}

TEST(ChildProcess, TheDestructorNeverLeavesAZombie) {
  struct Case {
    const char* name;
    std::string script;
    bool wait_first;
  };
  const Case cases[] = {
      {"still running", "exec sleep 1000", false},
      {"ended, never waited for", "exit 4", false},
      {"ended and waited for", "exit 4", true},
  };
  for (const Case& c : cases) {
    pid_t pid = -1;
    {
      ChildProcess child = Shell(c.script);
      pid = child.pid();
      if (c.wait_first) {
        ASSERT_EQ(child.Wait(SafetyNet()).exit_code, 4) << c.name;
      }
      // In all three cases the pid is still an unreaped child here, even after Wait has returned
      // its exit code.
      EXPECT_TRUE(IsOurUnreapedChild(pid)) << c.name;
    }
    // Leaving the scope reaped it, so waitpid now fails with ECHILD.
    EXPECT_FALSE(IsOurUnreapedChild(pid)) << c.name;
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << c.name;
    EXPECT_EQ(errno, ECHILD) << c.name;
  }
}

TEST(ChildProcess, MovingHandsTheChildOverAndAssigningEndsTheOldOne) {
  ChildProcess first = Shell("exec sleep 1000");
  const pid_t first_pid = first.pid();
  ChildProcess moved(std::move(first));
  // The moved-from handle is invalid, and the new handle holds the same pid.
  EXPECT_FALSE(first.valid());
  EXPECT_EQ(moved.pid(), first_pid);

  moved = Shell("exit 6");
  // Assigning a new child over a live one stops and reaps the old child before the assignment
  // returns.
  EXPECT_FALSE(IsOurUnreapedChild(first_pid));  // stopped and reaped
  EXPECT_EQ(moved.Wait(SafetyNet()).exit_code, 6);
}

TEST(ChildProcess, ReleaseHandsReapingToTheCaller) {
  ChildProcess child = Shell("exit 9");
  // Release returns the pid and drops ownership, so the handle no longer stops or reaps the child.
  // The caller's waitpid collects the status.
  const pid_t pid = child.Release();
  EXPECT_FALSE(child.valid());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 9);
}

}  // namespace
}  // namespace util

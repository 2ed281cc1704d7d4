/*
 * Tests how EngineArguments splits des_url and param into an argument list, and how RunEngine
 * treats fake engines: its result codes for finished, unstartable, stopped and stuck engines, the
 * warning logged for a crash, the session and standard streams the child gets, the killing of
 * processes an engine leaves behind, and cancellation through a CancelEvent. Each test makes its
 * own FakeInstall, so marks never carry over between tests. kShortLimits keeps both limits at half
 * a second so that stopping cases end quickly.
 */
#include "tasks/engine_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "fake_engines.h"
#include "support/own_log.h"
#include "support/scratch_dir.h"

namespace tasks {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing_support::ReadFile;
using testing_tasks::AwaitProcessEnd;
using testing_tasks::FakeInstall;
using testing_tasks::MakeTask;

constexpr EngineLimits kShortLimits{500ms, 500ms};

// Replaces the host name MakeTask derives from the tid, so each case sets the address itself.
Task TaskOf(std::string des_url, std::string tid, std::string param) {
  Task task = MakeTask(tid, param);
  task.des_url = std::move(des_url);
  return task;
}

// An empty argument becomes an empty line and is kept; a final newline adds no extra line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(EngineArguments, SplitAsTheWindowsRuntimeSplitsTheCommandLine) {
  struct Case {
    Task task;
    std::vector<std::string> arguments;
  };
  // "-c 3  -s\t64" shows that runs of spaces and tabs count as one separator. An empty des_url
  // adds no argument at all, not an empty one.
  const Case cases[] = {
      {TaskOf("portal.campus.test", "7", ""), {"portal.campus.test", "-i", "7"}},
      {TaskOf("portal.campus.test", "8", "-c 3  -s\t64"), {"portal.campus.test", "-i", "8", "-c", "3", "-s", "64"}},
      // Blanks inside a value split it; quotes group, as in any argument.
      {TaskOf("http://a b/", "9", ""), {"http://a", "b/", "-i", "9"}},
      {TaskOf(R"("http://a b/")", "10", R"(-u "x y" z\"q)"), {"http://a b/", "-i", "10", "-u", "x y", "z\"q"}},
      // A backslash is literal unless a quote follows.
      {TaskOf(R"(C:\dir\)", "11", ""), {R"(C:\dir\)", "-i", "11"}},
      {TaskOf("", "12", ""), {"-i", "12"}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(EngineArguments(c.task), ElementsAreArray(c.arguments)) << c.task.des_url << " " << c.task.param;
  }
}

TEST(EngineArguments, ALongCommandLineIsNotCut) {
  const std::string long_word(300, 'p');
  EXPECT_THAT(EngineArguments(TaskOf("portal.campus.test", "7", long_word + " tail")),
              ElementsAre("portal.campus.test", "-i", "7", long_word, "tail"));
}

TEST(RunEngine, AnEngineThatEndsByItselfHasFinishedWhateverItsExitStatus) {
  FakeInstall install;
  const std::string engine = install.AddEngine("ping");
  // The behaviour is passed both as tid and as $4, so marks are named after it, for example
  // started-crash. Exit status 3 and death by SIGSEGV still count as finished.
  for (const std::string behaviour : {"write", "nowrite", "crash"}) {
    EXPECT_EQ(RunEngine(engine, {"portal.campus.test", "-i", behaviour, behaviour}, kShortLimits, nullptr),
              kEngineFinished)
        << behaviour;
    EXPECT_TRUE(std::filesystem::exists(install.Mark("started-" + behaviour))) << behaviour;
  }
}

TEST(RunEngine, AnEngineThatCrashesIsNamedInTheLog) {
  FakeInstall install;
  const std::string engine = install.AddEngine("ping");
  testing_support::OwnLog log;
  for (const std::string behaviour : {"write", "nowrite", "crash"}) {
    ASSERT_EQ(RunEngine(engine, {"portal.campus.test", "-i", behaviour, behaviour}, kShortLimits, nullptr),
              kEngineFinished);
  }
  // Of the three runs only the crash is warned about; nowrite's exit status 3 is not. The message
  // names the engine path and signal 11.
  EXPECT_EQ(log.Count("[W]"), 1u) << log.Text();
  EXPECT_EQ(log.Count("] engine " + engine + " ended by signal 11 [engine_runner.cpp,"), 1u) << log.Text();
}

TEST(RunEngine, AProgramThatCannotStartFails) {
  FakeInstall install;
  const std::string not_executable = install.AddEngine("dns");
  std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The four programs are a missing file, a file without exec permission, a folder and the empty
  // path.
  for (const std::string& program : {install.bin() + "/missing", not_executable, install.bin(), std::string()}) {
    EXPECT_EQ(RunEngine(program, {"x", "-i", "1"}, kShortLimits, nullptr), kEngineStartFailed) << program;
  }
}

TEST(RunEngine, TheArgumentsArriveWholeInASessionOfTheirOwnWithoutATerminal) {
  FakeInstall install;
  const std::string engine = install.AddEngine("ping");
  const std::string long_word(300, 'w');
  // The space inside the first argument, the 300-character word and the trailing empty argument
  // must each arrive as exactly one argument.
  ASSERT_EQ(RunEngine(engine, {"portal campus", "-i", "5", "args", long_word, ""}, kShortLimits, nullptr),
            kEngineFinished);
  EXPECT_THAT(Lines(ReadFile(install.Mark("args-5"))), ElementsAre("portal campus", "-i", "5", "args", long_word, ""));

  ASSERT_EQ(RunEngine(engine, {"x", "-i", "6", "session"}, kShortLimits, nullptr), kEngineFinished);
  // pid (comm) state ppid pgrp session tty_nr ...
  const std::string stat = ReadFile(install.Mark("stat-6"));
  // comm may itself contain spaces or ')', so parsing starts two characters past the last ')'. A
  // process group and session equal to the pid mean the engine leads both; tty_nr 0 means it has
  // no controlling terminal.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, ppid, group, session, terminal;
  fields >> state >> ppid >> group >> session >> terminal;
  const std::string pid = stat.substr(0, stat.find(' '));
  EXPECT_EQ(group, pid);
  EXPECT_EQ(session, pid);
  EXPECT_EQ(terminal, "0");
  EXPECT_THAT(Lines(ReadFile(install.Mark("streams-6"))), ElementsAre("/dev/null", "/dev/null", "/dev/null"));
}

TEST(RunEngine, AnEnginePastItsLimitIsStopped) {
  struct Case {
    std::string behaviour;
    int code;
  };
  const Case cases[] = {
      {"hang", kEngineStopped},  // ends when asked
      {"deaf", kEngineStuck},    // ignores the request, and is killed after after_stop
  };
  FakeInstall install;
  const std::string engine = install.AddEngine("ping");
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(RunEngine(engine, {"x", "-i", c.behaviour, c.behaviour}, kShortLimits, nullptr), c.code) << c.behaviour;
    // Taking at least the limit shows the stop came from the limit and not from anything earlier.
    EXPECT_GE(std::chrono::steady_clock::now() - started, kShortLimits.limit) << c.behaviour;
  }
}

TEST(RunEngine, AStopKillsWhatTheEngineStartedToo) {
  FakeInstall install;
  const std::string engine = install.AddEngine("ping");
  // The grandchild inherits the ignored SIGTERM, so its end shows that it was stopped by other
  // means; AwaitProcessEnd is used because it is not our child.
  ASSERT_EQ(RunEngine(engine, {"x", "-i", "1", "deaf"}, kShortLimits, nullptr), kEngineStuck);
  const pid_t grandchild = install.PidIn("grandchild-1");
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(AwaitProcessEnd(grandchild)) << "the engine's grandchild " << grandchild << " still runs";
}

TEST(RunEngine, WhatAFinishedEngineLeftRunningIsKilled) {
  FakeInstall install;
  const std::string engine = install.AddEngine("ping");
  // The engine ends by itself while its background sleep still runs, and that sleep must still be
  // ended.
  ASSERT_EQ(RunEngine(engine, {"x", "-i", "1", "leftover"}, kShortLimits, nullptr), kEngineFinished);
  const pid_t grandchild = install.PidIn("grandchild-1");
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(AwaitProcessEnd(grandchild)) << "the engine's grandchild " << grandchild << " still runs";
}

TEST(RunEngine, ACancelFromAnotherThreadStopsTheEngineBeforeItsLimit) {
  FakeInstall install;
  const std::string engine = install.AddEngine("ping");
  util::CancelEvent cancel;
  std::thread canceller([&] {
    // Cancels only once started-1 exists, so the cancel hits a running engine rather than one not
    // yet started.
    if (install.AwaitMark("started-1")) cancel.Signal();
  });
  // The limit is far beyond the test's time: only the cancel can end this engine in time.
  const EngineLimits limits{std::chrono::minutes(10), 500ms};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunEngine(engine, {"x", "-i", "1", "hang"}, limits, &cancel), kEngineStopped);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, limits.limit);
}

TEST(RunEngine, ACancelSignalledBeforehandStopsTheEngineAtOnce) {
  FakeInstall install;
  const std::string engine = install.AddEngine("ping");
  util::CancelEvent cancel;
  cancel.Signal();
  // With both limits at ten minutes, only the cancel that is already signalled can end the run
  // quickly.
  const EngineLimits limits{std::chrono::minutes(10), std::chrono::minutes(10)};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunEngine(engine, {"x", "-i", "1", "hang"}, limits, &cancel), kEngineStopped);
  EXPECT_LT(std::chrono::steady_clock::now() - started, limits.limit);
}

}  // namespace
}  // namespace tasks

#include "tasks/run_task.h"

#include <gtest/gtest.h>

#include "fake_engines.h"
#include "support/own_log.h"

namespace tasks {
namespace {

using namespace std::chrono_literals;
using testing_tasks::FakeInstall;
using testing_tasks::MakeGroup;
using testing_tasks::MakeTask;

TEST(IsEngineType, OnlyAPlainNameThatIsNotOneOfTheClientsOwnPrograms) {
  for (const char* type : {"ping", "http", "dns", "web-speed", "video_2", "X9"}) EXPECT_TRUE(IsEngineType(type)) << type;
  for (const char* type : {"", "zel", "update", "netprobe", "ping.sh", "../ping", "bin/ping", ".", "..", "a b",
                           "ping\n", "\xE6\xB5\x8B"}) {
    EXPECT_FALSE(IsEngineType(type)) << type;
  }
  EXPECT_TRUE(IsEngineType("-x")) << "a leading dash is harmless: the program is named by its path";
}

// A server that names the updater as a group's type must not get it started with arguments of
// its choosing: it is treated like an engine that cannot start.
TEST(RunTask, ATypeNamingOneOfTheClientsOwnProgramsStartsNothing) {
  FakeInstall install;
  for (const char* own : {"update", "netprobe", "zel"}) {
    install.AddEngine(own);  // the fake writes marks/started-<tid> when it runs
    testing_support::OwnLog log;
    const TaskOutcome outcome =
        RunTask(MakeGroup("1", own, {MakeTask(std::string("t-") + own, "write")}), MakeTask(std::string("t-") + own, "write"),
                install.Settings({5s, 5s}), nullptr);
    EXPECT_EQ(outcome.code, kEngineStartFailed) << own;
    EXPECT_FALSE(outcome.result) << own;
    EXPECT_FALSE(std::filesystem::exists(install.Mark(std::string("started-t-") + own))) << own;
    EXPECT_EQ(log.Count("[W]"), 1u) << log.Text();
    EXPECT_EQ(log.Count(std::string("] task group type \"") + own + "\" names no engine: nothing started ["), 1u)
        << log.Text();
  }
  install.AddEngine("ping");
  const TaskOutcome ran = RunTask(MakeGroup("1", "ping", {MakeTask("t1", "write")}), MakeTask("t1", "write"),
                                  install.Settings({5s, 5s}), nullptr);
  EXPECT_EQ(ran.code, kEngineFinished);
  EXPECT_TRUE(std::filesystem::exists(install.Mark("started-t1")));
}

}  // namespace
}  // namespace tasks

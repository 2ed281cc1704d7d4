#include "util/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/scratch_dir.h"

namespace util {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing_support::ReadFile;
using testing_support::ScratchDir;

TEST(SplitCommandLine, FollowsTheWindowsRuntimeRules) {
  struct Case {
    std::string line;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {R"(prog "a b c" d e)", {"prog", "a b c", "d", "e"}},
      {R"(prog "ab\"c" "\\" d)", {"prog", "ab\"c", "\\", "d"}},
      {R"(prog a\\\b d"e f"g h)", {"prog", "a\\\\\\b", "de fg", "h"}},
      {R"(prog a\\\"b c d)", {"prog", "a\\\"b", "c", "d"}},
      {R"(prog a\\\\"b c" d e)", {"prog", "a\\\\b c", "d", "e"}},
      {R"(prog a"b"" c d)", {"prog", "ab\" c d"}},
      {"prog\t-x\t\t-y  ", {"prog", "-x", "-y"}},
      {R"(prog "" x)", {"prog", "", "x"}},
      {R"("C:\Program Files\probe.exe" -n 4)", {"C:\\Program Files\\probe.exe", "-n", "4"}},
      {R"(/opt/zel/bin/a\b "x)", {"/opt/zel/bin/a\\b", "x"}},
      {R"(  pro"g ram" arg)", {"prog ram", "arg"}},
  };
  for (const Case& c : cases) EXPECT_THAT(SplitCommandLine(c.line), ElementsAreArray(c.arguments)) << c.line;
  EXPECT_THAT(SplitCommandLine(""), IsEmpty());
  EXPECT_THAT(SplitCommandLine(" \t "), IsEmpty());
}

class CommandLineRun : public ::testing::Test {
 protected:
  // A script that writes its process id, its session id and its arguments, one per line.
  std::string Script() {
    std::string path = dir_.Write("report.sh",
                                  "#!/bin/sh\n"
                                  "out=\"$1\"; shift\n"
                                  "{ echo $$; cut -d' ' -f6 /proc/$$/stat; for a in \"$@\"; do echo \"$a\"; done; } > \"$out.tmp\"\n"
                                  "mv \"$out.tmp\" \"$out\"\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  std::string Out() const { return (dir_.path() / "out.txt").string(); }
  std::vector<std::string> WaitForReport() {
    for (int i = 0; i < 1000 && !fs::exists(Out()); ++i) std::this_thread::sleep_for(5ms);
    std::vector<std::string> lines;
    std::ifstream file(Out());
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  ScratchDir dir_;
};

TEST_F(CommandLineRun, NoShellInterpretsTheArgumentsAndTheProgramLeadsItsOwnSession) {
  const std::string line = "\"" + Script() + "\" " + Out() + " \"$(touch pwned)\" ; \"a|b\" `id` \"two words\"";
  std::optional<pid_t> pid = SpawnCommandLine(line);
  ASSERT_TRUE(pid.has_value());
  int status = -1;
  ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> report = WaitForReport();
  ASSERT_EQ(report.size(), 7u);
  EXPECT_EQ(report[0], std::to_string(*pid));
  EXPECT_EQ(report[1], std::to_string(*pid));  // session id: it leads a session of its own
  EXPECT_THAT(std::vector<std::string>(report.begin() + 2, report.end()),
              ElementsAre("$(touch pwned)", ";", "a|b", "`id`", "two words"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(CommandLineRun, ProgramsAreSearchedInThePath) {
  std::optional<pid_t> pid = SpawnCommandLine("true --ignored");
  ASSERT_TRUE(pid.has_value());
  int status = -1;
  waitpid(*pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Standard input is /dev/null, so a reader ends at once instead of waiting on ours.
  pid = SpawnCommandLine("cat");
  ASSERT_TRUE(pid.has_value());
  waitpid(*pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(CommandLineRun, WhatCannotStartIsReported) {
  EXPECT_FALSE(SpawnCommandLine("").has_value());
  EXPECT_FALSE(SpawnCommandLine("   ").has_value());
  EXPECT_FALSE(SpawnCommandLine("\"\" arg").has_value());
  EXPECT_FALSE(SpawnCommandLine((dir_.path() / "absent").string()).has_value());
  EXPECT_FALSE(StartCommandLine("no-such-program-anywhere-here --x"));
}

bool HasZombieChild() {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;  // not a process
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t end = text.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(text.substr(end + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && state == 'Z') return true;
  }
  return false;
}

TEST_F(CommandLineRun, StartedCommandsAreReapedInTheBackground) {
  ASSERT_TRUE(StartCommandLine("\"" + Script() + "\" " + Out() + " hello"));
  std::vector<std::string> report = WaitForReport();
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[2], "hello");
  bool zombie = true;
  for (int i = 0; i < 400 && (zombie = HasZombieChild()); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(zombie);
}

}  // namespace
}  // namespace util

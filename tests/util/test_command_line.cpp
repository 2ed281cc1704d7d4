/*
 * Tests how route commands start. SplitCommandLine breaks a line into arguments, and FindProgram
 * resolves a name against a program folder and then a search path. SpawnRouteCommand and
 * StartRouteCommand run a line only when its first word names an executable file directly inside
 * the routes folder. SpawnRouteCommand returns a ChildProcess and fills an error code.
 * StartRouteCommand returns only success, logs one warning when it fails, and leaves the child to
 * be reaped in the background. The fixture builds scripts in a scratch folder; each script reports
 * its pid, its session id and its arguments to a file.
 */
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

#include "support/own_log.h"
#include "support/scratch_dir.h"
#include "util/inherited_descriptors.h"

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
  // Backslashes are literal unless they precede a quote. Before a quote, 2n backslashes give n and
  // the quote toggles quoting, while 2n+1 give n plus a literal quote. For example, a\\\\"b gives
  // a\\b and opens a quoted run. Inside quotes, "" gives one literal quote, and an unclosed quote
  // simply runs to the end.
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
  // A line that is empty or holds only whitespace gives no arguments at all.
  EXPECT_THAT(SplitCommandLine(""), IsEmpty());
  EXPECT_THAT(SplitCommandLine(" \t "), IsEmpty());
}

// Only a safety net: every wait below ends on an event long before it.
ChildProcess::Clock::time_point SafetyNet() { return ChildProcess::Clock::now() + 60s; }

class CommandLineRun : public ::testing::Test {
 protected:
  // A script in the routes folder that writes its process id, its session id and its
  // arguments, one per line.
  std::string Script(const std::string& name = "report.sh") {
    // The report is written to a temporary file and renamed, so a reader never sees it half
    // written. Field 6 of the stat line is the session id.
    return Executable("routes/" + name,
                      "#!/bin/sh\n"
                      "out=\"$1\"; shift\n"
                      "{ echo $$; cut -d' ' -f6 /proc/$$/stat; for a in \"$@\"; do echo \"$a\"; done; } > \"$out.tmp\"\n"
                      "mv \"$out.tmp\" \"$out\"\n");
  }
  std::string Executable(const std::string& name, const std::string& content) {
    std::string path = dir_.Write(name, content);
    // owner_all replaces the whole mode with read, write and execute for the owner only.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  std::string Routes() const { return (dir_.path() / "routes").string(); }
  std::string Out() const { return (dir_.path() / "out.txt").string(); }
  std::vector<std::string> WaitForReport() {
    // Polls because StartRouteCommand hands back no child to wait on.
    for (int i = 0; i < 6000 && !fs::exists(Out()); ++i) std::this_thread::sleep_for(10ms);
    return Report();
  }
  std::vector<std::string> Report() {
    std::vector<std::string> lines;
    std::ifstream file(Out());
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  ScratchDir dir_;
};

TEST_F(CommandLineRun, NoShellInterpretsTheArgumentsAndTheProgramLeadsItsOwnSession) {
  Script();
  // The arguments hold command substitution, backquotes, a separator and a pipe character. Each
  // must arrive as plain text.
  const std::string line = "report.sh " + Out() + " \"$(touch pwned)\" ; \"a|b\" `id` \"two words\"";
  std::error_code error;
  ChildProcess child = SpawnRouteCommand(line, Routes(), error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(child.Wait(SafetyNet()).exit_code, 0);
  std::vector<std::string> report = Report();
  ASSERT_EQ(report.size(), 7u);
  EXPECT_EQ(report[0], std::to_string(child.pid()));
  EXPECT_EQ(report[1], std::to_string(child.pid()));  // session id: it leads a session of its own
  EXPECT_THAT(std::vector<std::string>(report.begin() + 2, report.end()),
              ElementsAre("$(touch pwned)", ";", "a|b", "`id`", "two words"));
  // The relative path checks the working directory, where a shell would have created the file.
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(CommandLineRun, TheProgramHoldsNoneOfOurDescriptors) {
  testing_descriptors::OpenDescriptors open(dir_.Write("held.txt", ""));
  ASSERT_TRUE(open.ok());
  Executable("routes/held.sh", std::string("#!/bin/sh\n") + testing_descriptors::kHeldScript + "\n");
  std::string line = "held.sh \"" + Out() + "\"";
  // The open descriptor numbers are passed as arguments, so the script can check each one.
  for (int fd : open.numbers()) line += " " + std::to_string(fd);
  std::error_code error;
  ChildProcess child = SpawnRouteCommand(line, Routes(), error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_EQ(child.Wait(SafetyNet()).exit_code, 0);
  EXPECT_EQ(ReadFile(Out()), "held:\n");
}

TEST_F(CommandLineRun, FindProgramLooksInTheProgramFolderThenInEachPathFolder) {
  const std::string exe = (dir_.path() / "exe").string();
  const std::string first = (dir_.path() / "p1").string();
  const std::string second = (dir_.path() / "p2").string();
  Executable("exe/both", "");
  Executable("p1/both", "");
  dir_.Write("exe/plain", "");  // not executable: skipped
  Executable("p2/plain", "");
  Executable("p1/in_path", "");
  Executable("p2/in_path", "");
  fs::create_directories(dir_.path() / "exe" / "folder");  // a folder is no program
  Executable("p2/folder", "");
  const std::string path = first + ":" + second;
  struct Case {
    std::string name, program_folder, search_path, expected;
  };
  // Search order is the program folder first, then each search-path entry left to right. Files
  // that are not executable, and folders, are skipped, and an empty folder or path skips that
  // step. A name with a folder part is returned unchanged, and an absent or empty name gives an
  // empty string.
  const Case cases[] = {
      {"both", exe, path, exe + "/both"},
      {"in_path", exe, path, first + "/in_path"},
      {"plain", exe, path, second + "/plain"},
      {"folder", exe, path, second + "/folder"},
      {"both", "", path, first + "/both"},
      {"both", exe, "", exe + "/both"},
      {"absent", exe, path, ""},
      {"in_path", exe, second + "::" + first, second + "/in_path"},
      {"sub/both", exe, path, "sub/both"},  // a name with a folder is used as it stands
      {"", exe, path, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindProgram(c.name, c.program_folder, c.search_path), c.expected)
        << c.name << " in " << c.program_folder << " then " << c.search_path;
  }
}

// What a task list from the wire could ask for: nothing of it starts, and the log shows the
// command line once, escaped so that it cannot forge a line of its own.
TEST_F(CommandLineRun, OnlyAProgramOfTheRoutesFolderStartsEverythingElseIsOneWarning) {
  Script();
  dir_.Write("routes/plain.sh", "#!/bin/sh\n");  // not executable
  fs::create_directories(dir_.path() / "routes" / "folder");
  Executable("bin/beside.sh", "#!/bin/sh\ntouch \"$1\"\n");  // the installation's, but no route script
  const std::string touched = (dir_.path() / "touched").string();
  struct Case {
    std::string line;
    std::string shown = {};  // in the log line, when it differs
  };
  // Refused lines include absolute paths, names found only on the PATH or beside the routes
  // folder, and names with any folder part, a backslash one included. Also refused are the dot
  // entries, a folder, and files that are missing or not executable.
  const Case refused[] = {
      {"/bin/sh -c \"touch " + touched + "\""},
      {"sh -c \"touch " + touched + "\""},  // on the PATH, not in routes/
      {"touch " + touched},
      {(dir_.path() / "routes" / "report.sh").string() + " " + touched},  // even the right file by its path
      {"../bin/beside.sh " + touched},
      {"beside.sh " + touched},
      {"sub/report.sh " + touched},
      {"routes\\report.sh " + touched},
      {". " + touched},
      {".. " + touched},
      {"folder " + touched},
      {"plain.sh " + touched},
      {"absent.sh " + touched},
      {"no-such-program\r\n[E] forged", "no-such-program\\x0D\\x0A[E] forged"},
  };
  // In the last case the CR and LF reach the log as \x0D\x0A, so the entry stays on one line.
  for (const Case& c : refused) {
    std::error_code error;
    EXPECT_FALSE(SpawnRouteCommand(c.line, Routes(), error).valid()) << c.line;
    // SpawnRouteCommand reports every refusal as operation_not_permitted.
    EXPECT_EQ(error, std::errc::operation_not_permitted) << c.line << ": " << error.message();

    testing_support::OwnLog log;
    EXPECT_FALSE(StartRouteCommand(c.line, Routes())) << c.line;
    EXPECT_EQ(log.Count("[W]"), 1u) << c.line;
    // Exactly one log line carries the routes folder and the quoted, escaped command, with the
    // source file tag after it.
    EXPECT_EQ(log.Count("] route command refused, only a program of " + Routes() + " runs: \"" +
                        (c.shown.empty() ? c.line : c.shown) + "\" [command_line.cpp,"),
              1u)
        << log.Text();
  }
  std::error_code error;
  // With no routes folder given, even a name that exists in routes/ is refused.
  EXPECT_FALSE(SpawnRouteCommand("report.sh " + Out(), "", error).valid()) << "no routes folder: nothing runs";
  EXPECT_EQ(error, std::errc::operation_not_permitted);
  // No refused line ran touch.
  EXPECT_FALSE(fs::exists(touched));
}

TEST_F(CommandLineRun, AnEmptyCommandOrOneHoldingANulIsAnError) {
  Script();
  struct Case {
    std::string line;
    std::string shown;
  };
  // An empty program name and an embedded NUL give invalid_argument rather than a refusal. In the
  // log the NUL appears as \x00.
  const Case cases[] = {
      {"", ""},
      {"   ", "   "},
      {"\"\" arg", "\"\" arg"},
      {std::string("report.sh a\0b", 13), "report.sh a\\x00b"},
  };
  for (const Case& c : cases) {
    std::error_code error;
    EXPECT_FALSE(SpawnRouteCommand(c.line, Routes(), error).valid()) << c.shown;
    EXPECT_EQ(error, std::errc::invalid_argument) << c.shown;

    testing_support::OwnLog log;
    EXPECT_FALSE(StartRouteCommand(c.line, Routes())) << c.shown;
    EXPECT_EQ(log.Count("[W]"), 1u) << c.shown;
    EXPECT_EQ(log.Count("] cannot start route command \"" + c.shown + "\": " + error.message() + " [command_line.cpp,"), 1u)
        << log.Text();
  }
}

// Scans /proc for a process whose parent is this test and whose state is 'Z'. Parsing starts two
// characters past the last ')', reading the state letter and then the parent pid.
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
  testing_support::OwnLog log;
  Script();
  ASSERT_TRUE(StartRouteCommand("report.sh " + Out() + " hello", Routes()));
  EXPECT_EQ(log.Count("[W]"), 0u);
  std::vector<std::string> report = WaitForReport();
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[2], "hello");
  bool zombie = true;
  // The background reaping happens at no fixed moment, so the check repeats every 10 ms for up to
  // about a minute.
  for (int i = 0; i < 6000 && (zombie = HasZombieChild()); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(zombie);
}

}  // namespace
}  // namespace util

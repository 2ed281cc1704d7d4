// The real updater in a scratch installation, as the client leaves it: bin/update copied from
// the build, a stand-in client bin/zel that records its start, the package in a TMPDIR of the
// test's own. Every wait ends on an event (the program's exit, a file, a log line); the limits
// are only a safety net.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/scratch_dir.h"
#include "support/spawn_with_output.h"
#include "uikit/zip_fixture.h"
#include "update/tree_snapshot.h"
#include "util/child_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using uikit::testing::MakeZip;
using update::testing::Snapshot;
using update::testing::Tree;

constexpr auto kSafety = 60s;

// A stand-in client: records which one it is, its process id and its session id.
std::string ClientScript(const std::string& name) {
  return "#!/bin/sh\n"
         "set -- $(cut -d ' ' -f 6 /proc/$$/stat)\n"
         "marker=\"$(dirname \"$0\")/../../started\"\n"
         "echo \"" + name + " $$ $1\" > \"$marker.part\" && mv \"$marker.part\" \"$marker\"\n";
}

struct Outcome {
  int exit_code = -1;  // -1: still running at the safety limit, then killed
  std::string out;
  std::string err;
};

class UpdateProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The updater compares its own path, which the kernel gives resolved, with /proc's.
    base_ = fs::canonical(scratch_.path());
    root_ = base_ / "campus";
    tmp_ = base_ / "tmp";
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "skin");
    fs::create_directories(root_ / "config");
    fs::create_directories(tmp_);
    fs::copy_file(UPDATE_PROGRAM, root_ / "bin/update");
    Put("bin/zel", ClientScript("old"), 0755);
    Put("bin/netprobe", "#!/bin/sh\necho old netprobe\n", 0755);
    Put("skin/frame.xml", "<Window old/>", 0644);
    Put("config/config.xml", "<config uid=\"7\"/>", 0600);
  }

  void Put(const std::string& path, const std::string& content, int mode) {
    scratch_.Write("campus/" + path, content);
    fs::permissions(root_ / path, static_cast<fs::perms>(mode));
  }

  void PutPackage(const std::string& bytes) { scratch_.Write("tmp/zel.zip", bytes); }
  fs::path package() const { return tmp_ / "zel.zip"; }

  // The installation without what a run adds by itself: its log.
  Tree Installed() const { return Snapshot(root_, {"bin/logs"}); }

  pid_t Start(const std::vector<std::string>& arguments) {
    const std::string program = (root_ / "bin/update").string();
    const std::string out = (base_ / "out.txt").string();
    const std::string err = (base_ / "err.txt").string();
    // The client starts the updater from its own folder.
    const pid_t pid = testing_support::SpawnWithOutput(
        {program, arguments, out, err, {"TMPDIR=" + tmp_.string()}, (root_ / "bin").string()});
    if (pid < 0) throw std::runtime_error("cannot start update");
    return pid;
  }

  Outcome Finish(pid_t pid) {
    Outcome outcome;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{fd, POLLIN, 0};
    if (poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(kSafety).count())) != 1) kill(pid, SIGKILL);
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    outcome.out = ReadFile(base_ / "out.txt");
    outcome.err = ReadFile(base_ / "err.txt");
    return outcome;
  }

  Outcome Run(const std::vector<std::string>& arguments = {}) { return Finish(Start(arguments)); }

  // Waits until `ready` holds, looking again every 10 ms; the limit is a safety net.
  template <typename Ready>
  bool WaitUntil(Ready ready) {
    const auto give_up = std::chrono::steady_clock::now() + kSafety;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // What the started client recorded: "<name> <pid> <session>"; empty when none started.
  std::string StartedClient() {
    const fs::path marker = base_ / "started";
    if (!WaitUntil([&] { return fs::exists(marker); })) return "";
    std::string text = ReadFile(marker);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  std::string Log() const {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root_ / "bin/logs", error)) text += ReadFile(entry.path());
    return text;
  }

  ScratchDir scratch_;
  fs::path base_;
  fs::path root_;
  fs::path tmp_;
};

// The client was started as a process of its own session: the recorded id is also the session's.
MATCHER_P(StartedAs, name, "") {
  std::istringstream words(arg);
  std::string started;
  long pid = 0;
  long session = -1;
  words >> started >> pid >> session;
  *result_listener << "recorded \"" << arg << "\"";
  return started == name && pid > 0 && pid == session;
}

TEST_F(UpdateProgram, APackageReplacesTheFilesAndTheNewClientIsStarted) {
  PutPackage(MakeZip({{"bin/zel", ClientScript("new")},
                      {"bin/netprobe", "#!/bin/sh\necho new netprobe\n"},
                      {"skin/frame.xml", "<Window new/>"},
                      {"skin/img/logo.png", "new logo"}}));
  Tree expected = Installed();
  expected["bin/zel"] = "file 0755 " + ClientScript("new");
  expected["bin/netprobe"] = "file 0755 #!/bin/sh\necho new netprobe\n";
  expected["skin/frame.xml"] = "file 0644 <Window new/>";
  expected["skin/img"] = "folder 0755";
  expected["skin/img/logo.png"] = "file 0644 new logo";

  Outcome outcome = Run();
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(Installed(), expected);
  EXPECT_FALSE(fs::exists(package()));
  const std::string started = StartedClient();
  EXPECT_THAT(started, StartedAs("new"));
  const std::string log = Log();
  for (const char* line : {"[I]", "replaced bin/zel", "replaced bin/netprobe", "replaced skin/frame.xml",
                           "added skin/img/logo.png", "installed 4 files"}) {
    EXPECT_THAT(log, HasSubstr(line));
  }
  EXPECT_THAT(log, HasSubstr("started " + (root_ / "bin/zel").string() + " as process " +
                             started.substr(started.find(' ') + 1, started.rfind(' ') - started.find(' ') - 1)));
  EXPECT_THAT(log, Not(HasSubstr("[E]")));
  EXPECT_THAT(log, Not(HasSubstr("[W]")));
}

TEST_F(UpdateProgram, ATruncatedPackageChangesNothingAndTheClientStillStarts) {
  const std::string whole = MakeZip({{"bin/zel", ClientScript("new")}, {"skin/frame.xml", "<Window new/>"}});
  PutPackage(whole.substr(0, whole.size() / 2));
  const Tree before = Installed();
  Outcome outcome = Run();
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(Installed(), before);
  EXPECT_THAT(StartedClient(), StartedAs("old"));
  // Kept for a look at what arrived; the next download replaces it.
  EXPECT_EQ(ReadFile(package()), whole.substr(0, whole.size() / 2));
  EXPECT_THAT(Log(), HasSubstr("[E]"));
  EXPECT_THAT(Log(), HasSubstr("cannot be installed"));
  EXPECT_THAT(Log(), HasSubstr("is kept for inspection"));
}

TEST_F(UpdateProgram, AnEntryThatStepsOutOfTheInstallationIsRefused) {
  PutPackage(MakeZip({{"bin/zel", ClientScript("new")}, {"bin/../../escaped.txt", "outside"}}));
  const Tree before = Installed();
  Outcome outcome = Run();
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(Installed(), before);
  EXPECT_FALSE(fs::exists(base_ / "escaped.txt"));
  EXPECT_THAT(StartedClient(), StartedAs("old"));
  EXPECT_THAT(Log(), HasSubstr("\"bin/../../escaped.txt\" is refused: a \"..\" part"));
}

TEST_F(UpdateProgram, AFailureHalfWayPutsTheOldFilesBack) {
  fs::remove(root_ / "skin/frame.xml");
  fs::create_directories(root_ / "skin/frame.xml/in-the-way");
  PutPackage(MakeZip({{"bin/zel", ClientScript("new")},
                      {"bin/netprobe", "new netprobe"},
                      {"skin/frame.xml", "<Window new/>"}}));
  const Tree before = Installed();
  Outcome outcome = Run();
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(Installed(), before);
  EXPECT_THAT(StartedClient(), StartedAs("old"));
  EXPECT_TRUE(fs::exists(package()));
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("put back the old bin/zel"));
  EXPECT_THAT(log, HasSubstr("put back the old bin/netprobe"));
  EXPECT_THAT(log, HasSubstr("skin/frame.xml is a folder where the package has a file"));
}

TEST_F(UpdateProgram, WithoutAPackageTheClientIsStartedAgain) {
  const Tree before = Installed();
  Outcome outcome = Run();
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(Installed(), before);
  EXPECT_THAT(StartedClient(), StartedAs("old"));
  EXPECT_THAT(Log(), HasSubstr("there is no package at " + package().string()));
}

TEST_F(UpdateProgram, WaitsForTheProcessItIsGiven) {
  PutPackage(MakeZip({{"bin/zel", ClientScript("new")}}));
  std::error_code error;
  util::ChildProcess client = util::ChildProcess::Spawn("/bin/sleep", {"1000"}, error);
  ASSERT_FALSE(error);
  const Tree before = Installed();
  const pid_t update = Start({"--wait-pid", std::to_string(client.pid())});
  const std::string waiting = "waiting for process " + std::to_string(client.pid()) + " to end";
  ASSERT_TRUE(WaitUntil([&] { return Log().find(waiting) != std::string::npos; })) << Log();
  EXPECT_EQ(Installed(), before);
  EXPECT_FALSE(fs::exists(base_ / "started"));
  client.Stop();
  Outcome outcome = Finish(update);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_THAT(StartedClient(), StartedAs("new"));
}

TEST_F(UpdateProgram, WaitsForTheClientOfItsInstallationWithoutBeingTold) {
  // A real program at bin/zel, so that /proc names it; the package brings the stand-in.
  fs::remove(root_ / "bin/zel");
  fs::copy_file("/bin/sleep", root_ / "bin/zel");
  PutPackage(MakeZip({{"bin/zel", ClientScript("new")}}));
  std::error_code error;
  util::ChildProcess client = util::ChildProcess::Spawn((root_ / "bin/zel").string(), {"1000"}, error);
  ASSERT_FALSE(error);
  const Tree before = Installed();
  const pid_t update = Start({});
  const std::string waiting =
      "waiting for process " + std::to_string(client.pid()) + " (" + (root_ / "bin/zel").string() + ") to end";
  ASSERT_TRUE(WaitUntil([&] { return Log().find(waiting) != std::string::npos; })) << Log();
  EXPECT_EQ(Installed(), before);
  client.Stop();
  Outcome outcome = Finish(update);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_THAT(StartedClient(), StartedAs("new"));
}

TEST_F(UpdateProgram, AnotherUpdateRunningLeavesEverythingToIt) {
  PutPackage(MakeZip({{"bin/zel", ClientScript("new")}}));
  const int held = open((root_ / "bin").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const Tree before = Installed();
  Outcome outcome = Run();
  close(held);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(Installed(), before);
  EXPECT_TRUE(fs::exists(package()));
  EXPECT_THAT(Log(), HasSubstr("another update of " + root_.string() + " is running"));
}

TEST_F(UpdateProgram, AWrongCommandLineDoesNothing) {
  PutPackage(MakeZip({{"bin/zel", ClientScript("new")}}));
  const Tree before = Installed();
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--wait-pid"}, {"--wait-pid", "abc"}, {"--wait-pid", "0"}, {"--wait-pid", "12x"}, {"--now"}}) {
    Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exit_code, 2) << arguments.back();
    EXPECT_THAT(outcome.err, HasSubstr("usage: update [--wait-pid PID]")) << arguments.back();
  }
  Outcome help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: update [--wait-pid PID]"));
  EXPECT_EQ(Installed(), before);
  EXPECT_TRUE(fs::exists(package()));
}

}  // namespace

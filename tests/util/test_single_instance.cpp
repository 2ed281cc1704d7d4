#include "util/single_instance.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/eventually.h"
#include "support/foreign_listener.h"
#include "support/scratch_dir.h"

namespace util {
namespace {

using testing_support::CanActAsAnotherUser;
using testing_support::Eventually;
using testing_support::ForeignListener;
using testing_support::kNobody;
using testing_support::ScratchDir;

// A safety net only: every wait ends on an event long before this.
constexpr auto kSafetyLimit = std::chrono::seconds(30);

// A probe process with its standard input and output on pipes of ours, given `options`;
// optionally held at descriptor 3 until the test lets go of `go`.
class Probe {
 public:
  explicit Probe(const std::vector<std::string>& environment, const std::vector<std::string>& options = {},
                 int go = -1) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      umask(0);  // so only the code under test can make the files private
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (go >= 0) dup2(go, 3);
      closefrom(go >= 0 ? 4 : 3);
      std::vector<char*> arguments = {const_cast<char*>(SINGLE_INSTANCE_PROBE)};
      if (go >= 0) arguments.push_back(const_cast<char*>("--go"));
      for (const std::string& option : options) arguments.push_back(const_cast<char*>(option.c_str()));
      arguments.push_back(nullptr);
      std::vector<char*> variables;
      for (const std::string& variable : environment) variables.push_back(const_cast<char*>(variable.c_str()));
      variables.push_back(nullptr);
      execve(SINGLE_INSTANCE_PROBE, arguments.data(), variables.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Probe() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (stdin_ >= 0) close(stdin_);
    close(stdout_);
  }

  // The next line it prints, or "" when it ends first or the safety limit passes.
  std::string Line() {
    auto deadline = std::chrono::steady_clock::now() + kSafetyLimit;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{stdout_, POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[256];
      ssize_t got = read(stdout_, chunk, sizeof chunk);
      if (got <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  // Ends a claimer the way it ends itself: its input closes.
  void CloseInput() {
    close(stdin_);
    stdin_ = -1;
  }
  // Its exit code, or -1 when a signal ended it. A claimer ends as its input closes.
  int Wait() {
    if (stdin_ >= 0) CloseInput();
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void KillHard() {
    kill(pid_, SIGKILL);
    Wait();
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
};

std::vector<std::string> Environment(const ScratchDir& runtime) {
  return {"XDG_RUNTIME_DIR=" + runtime.path().string(), "DISPLAY=:7"};
}

std::string SocketIn(const ScratchDir& runtime) { return (runtime.path() / "zel-:7.sock").string(); }

unsigned Mode(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

TEST(SingleInstanceSocketPath, IsNamedAfterTheDisplayInTheUsersFolder) {
  const std::string cache = "/home/a/.cache/zel/run";
  struct Case {
    InstanceEnvironment environment;
    std::string path;
  };
  const std::vector<Case> cases = {
      {{"/run/user/1000", "wayland-0", ":0", cache}, "/run/user/1000/zel-wayland-0.sock"},
      {{"/run/user/1000", "", ":1", cache}, "/run/user/1000/zel-:1.sock"},
      {{"/run/user/1000", "", "", cache}, "/run/user/1000/zel-none.sock"},
      {{"", "", ":0", cache}, cache + "/zel-:0.sock"},
      {{"run/user/1000", "", ":0", cache}, cache + "/zel-:0.sock"},  // relative: not a runtime folder
      {{"", "", "", cache}, cache + "/zel-none.sock"},
      {{"", "", ":0", ""}, ""},  // no folder of the user at all: no guard, never /tmp
  };
  for (const Case& c : cases) EXPECT_EQ(SingleInstanceSocketPath(c.environment), c.path) << c.path;
}

TEST(SingleInstanceSocketPath, UnusualDisplayNamesBecomeAShortStableName) {
  const std::string long_name(200, 'x');
  const std::string cache = "/home/a/.cache/zel/run";
  const std::vector<InstanceEnvironment> unusual = {
      {"/run/user/1000", "/run/user/1000/wayland-0", "", cache},  // an absolute socket path
      {"/run/user/1000", long_name, "", cache},
      {"", "", long_name, cache},
      {"/" + std::string(150, 'r'), "", ":0", cache},  // the folder alone is too long
  };
  for (const InstanceEnvironment& environment : unusual) {
    std::string path = SingleInstanceSocketPath(environment);
    SCOPED_TRACE(path);
    EXPECT_LE(path.size(), 107u);
    EXPECT_EQ(path.find('/', path.rfind("/zel-") + 1), std::string::npos);
    EXPECT_EQ(SingleInstanceSocketPath(environment), path);
  }
  EXPECT_NE(SingleInstanceSocketPath({"/run/user/1000", long_name, "", cache}),
            SingleInstanceSocketPath({"/run/user/1000", long_name + "y", "", cache}));
  EXPECT_EQ(SingleInstanceSocketPath({"/" + std::string(150, 'r'), "", ":0", cache}), cache + "/zel-:0.sock");
  EXPECT_EQ(SingleInstanceSocketPath({"/" + std::string(150, 'r'), "", ":0", "/" + std::string(150, 'c')}), "");
}

TEST(SingleInstance, SecondStartAsksTheFirstToShowAndLeaves) {
  ScratchDir runtime;
  Probe first(Environment(runtime));
  ASSERT_EQ(first.Line(), "claimed " + SocketIn(runtime) + " cloexec=1 nonblock=1");

  Probe second(Environment(runtime));
  EXPECT_EQ(second.Line(), "asked");
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(first.Line(), "heard show");

  // The first, ending normally, takes its socket file with it.
  first.CloseInput();
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(SocketIn(runtime)));
}

TEST(SingleInstance, SocketLeftByAKilledInstanceIsTakenOver) {
  ScratchDir runtime;
  Probe crashed(Environment(runtime));
  ASSERT_EQ(crashed.Line().rfind("claimed ", 0), 0u);
  crashed.KillHard();
  ASSERT_TRUE(std::filesystem::is_socket(SocketIn(runtime)));

  Probe next(Environment(runtime));
  EXPECT_EQ(next.Line().rfind("claimed ", 0), 0u);
  Probe third(Environment(runtime));
  EXPECT_EQ(third.Line(), "asked");
  EXPECT_EQ(next.Line(), "heard show");
}

// One round: ten probes released at once; returns how many claimed and how many were asked.
std::pair<int, int> RaceTen() {
  ScratchDir runtime;
  int go[2];
  if (pipe(go) != 0) throw std::runtime_error("pipe");
  std::vector<std::unique_ptr<Probe>> probes;
  for (int i = 0; i < 10; ++i) probes.push_back(std::make_unique<Probe>(Environment(runtime), std::vector<std::string>{}, go[0]));
  close(go[0]);
  close(go[1]);  // all ten read end of file now and race for the socket

  int owners = 0, asked = 0;
  Probe* owner = nullptr;
  for (auto& probe : probes) {
    std::string line = probe->Line();
    if (line.rfind("claimed ", 0) == 0) {
      ++owners;
      owner = probe.get();
    } else if (line == "asked") {
      ++asked;
    } else {
      ADD_FAILURE() << "unexpected: " << line;
    }
  }
  if (owners == 1) {
    for (int i = 0; i < asked; ++i) EXPECT_EQ(owner->Line(), "heard show");
  }
  return {owners, asked};
}

TEST(SingleInstance, TenStartsAtTheSameMomentLeaveExactlyOneOwner) {
  // Without the claim lock a round shows two owners only now and then (a few in a hundred
  // here), so the test runs enough rounds to catch it nearly always.
  for (int round = 0; round < 100; ++round) {
    auto [owners, asked] = RaceTen();
    ASSERT_EQ(owners, 1) << "round " << round;
    ASSERT_EQ(asked, 9) << "round " << round;
  }
}

TEST(SingleInstance, SocketAndLockArePrivateAndCloseOnExec) {
  ScratchDir runtime;
  Probe first(Environment(runtime));  // runs with umask 0
  ASSERT_EQ(first.Line(), "claimed " + SocketIn(runtime) + " cloexec=1 nonblock=1");
  EXPECT_EQ(Mode(SocketIn(runtime)), 0600u);
  EXPECT_EQ(Mode(SocketIn(runtime) + ".lock"), 0600u);
}

// A display name no other test uses, so a socket of the old shared name in /tmp would be ours.
std::string OwnDisplay() { return ":zel-test-" + std::to_string(getpid()); }

std::string SharedTmpSocket(const std::string& display) {
  return "/tmp/zel-" + std::to_string(getuid()) + "-" + display + ".sock";
}

TEST(SingleInstance, WithoutAUsableRuntimeFolderTheSocketIsInAPrivateFolderOfTheUser) {
  struct Case {
    std::string name;
    bool needs_root;
    // Makes the runtime folder inside `scratch`; returns XDG_RUNTIME_DIR, nullopt for unset.
    std::function<std::optional<std::string>(const std::filesystem::path& scratch)> runtime;
  };
  namespace fs = std::filesystem;
  const std::vector<Case> cases = {
      {"unset", false, [](const fs::path&) { return std::nullopt; }},
      {"relative", false, [](const fs::path&) { return "run"; }},
      {"open to others", false,
       [](const fs::path& scratch) {
         fs::create_directory(scratch / "run");
         chmod((scratch / "run").c_str(), 0755);
         return (scratch / "run").string();
       }},
      {"another user's", true,
       [](const fs::path& scratch) {
         fs::create_directory(scratch / "run");
         chmod((scratch / "run").c_str(), 0700);
         if (chown((scratch / "run").c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown";
         return (scratch / "run").string();
       }},
      {"a link", false,
       [](const fs::path& scratch) {
         fs::create_directory(scratch / "real");
         chmod((scratch / "real").c_str(), 0700);
         fs::create_directory_symlink(scratch / "real", scratch / "run");
         return (scratch / "run").string();
       }},
  };
  const std::string display = OwnDisplay();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!testing_support::CaseRunsHere(c.name, c.needs_root)) continue;
    ScratchDir scratch;
    std::vector<std::string> environment = {"DISPLAY=" + display, "XDG_CACHE_HOME=" + (scratch.path() / "cache").string()};
    if (auto runtime = c.runtime(scratch.path())) environment.push_back("XDG_RUNTIME_DIR=" + *runtime);
    const fs::path folder = scratch.path() / "cache/zel/run";
    const std::string socket = (folder / ("zel-" + display + ".sock")).string();

    Probe first(environment);  // with umask 0: only the code can make the folder private
    EXPECT_EQ(first.Line(), "claimed " + socket + " cloexec=1 nonblock=1");
    EXPECT_EQ(Mode(folder.string()), 0700u);
    EXPECT_EQ(Mode(socket), 0600u);
    Probe second(environment);
    EXPECT_EQ(second.Line(), "asked");
    EXPECT_EQ(first.Line(), "heard show");
    EXPECT_FALSE(fs::exists(scratch.path() / "run" / ("zel-" + display + ".sock")));
    EXPECT_FALSE(fs::exists(scratch.path() / "real" / ("zel-" + display + ".sock")));
  }
  EXPECT_FALSE(fs::exists(SharedTmpSocket(display)));
}

TEST(SingleInstance, WithoutAnyPrivateFolderTheGuardFailsAndNeverUsesTmp) {
  namespace fs = std::filesystem;
  // What sits where the private folder belongs (`cache/zel/run`).
  const std::vector<std::pair<std::string, std::function<void(const fs::path& cache, const fs::path& elsewhere)>>>
      cases = {
          {"a link", [](const fs::path& cache, const fs::path& elsewhere) {
             fs::create_directories(cache / "zel");
             fs::create_directory_symlink(elsewhere, cache / "zel/run");
           }},
          {"a file in the way", [](const fs::path& cache, const fs::path&) {
             fs::create_directories(cache);
             std::ofstream(cache / "zel") << "";
           }},
      };
  const std::string display = OwnDisplay();
  for (const auto& [name, plant] : cases) {
    SCOPED_TRACE(name);
    ScratchDir scratch;
    ScratchDir elsewhere;
    plant(scratch.path() / "cache", elsewhere.path());
    Probe start({"DISPLAY=" + display, "XDG_CACHE_HOME=" + (scratch.path() / "cache").string()});
    const std::string line = start.Line();
    EXPECT_EQ(line.rfind("failed ", 0), 0u) << line;
    EXPECT_EQ(start.Wait(), 2);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  }
  EXPECT_FALSE(fs::exists(SharedTmpSocket(display)));
}

TEST(SingleInstance, AListenerOfAnotherUserIsNeitherAskedNorBelieved) {
  if (!CanActAsAnotherUser()) GTEST_SKIP() << "acting as another user needs root";
  struct Case {
    uid_t listener;
    std::string outcome;
    std::string heard;
  };
  // The listener of our own user is the control: the same fixture, believed and asked.
  const std::vector<Case> cases = {
      {kNobody, "failed a program of another user listens on the instance socket", ""},
      {geteuid(), "asked", "show\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listener);
    ScratchDir runtime;
    ForeignListener listener(SocketIn(runtime), c.listener);
    Probe start(Environment(runtime));
    EXPECT_EQ(start.Line(), c.outcome);
    start.Wait();
    EXPECT_EQ(listener.Heard(), std::optional<std::string>(c.heard));
    EXPECT_TRUE(std::filesystem::is_socket(SocketIn(runtime)));  // not taken from its owner
  }
}

// The claim lock of `socket`, taken by another open of the file: held until it goes.
class HeldLock {
 public:
  explicit HeldLock(const std::string& socket) : fd_(open((socket + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot hold the lock");
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(SingleInstance, ALockHeldPastTheLimitIsGivenUpOnWithoutHanging) {
  ScratchDir runtime;
  HeldLock held(SocketIn(runtime));
  Probe start(Environment(runtime), {"--lock-limit-ms", "50"});
  EXPECT_EQ(start.Line(), "failed another start holds the instance lock");
  EXPECT_EQ(start.Wait(), 2);
}

// Whether the probe `pid` has opened `path` itself: once it runs the probe's program, what
// it inherited from the fork is closed (close-on-exec).
bool ProbeHasOpen(pid_t pid, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  if (std::filesystem::read_symlink(proc + "/exe", error) != SINGLE_INSTANCE_PROBE) return false;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
    if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
  }
  return false;
}

TEST(SingleInstance, ALockLetGoWithinTheLimitIsTaken) {
  ScratchDir runtime;
  HeldLock held(SocketIn(runtime));
  // A limit the test cannot outlast: the start must wait for the lock, not give up at once.
  Probe start(Environment(runtime), {"--lock-limit-ms", "60000"});
  ASSERT_TRUE(Eventually([&] { return ProbeHasOpen(start.pid(), SocketIn(runtime) + ".lock"); }));
  held.Release();
  EXPECT_EQ(start.Line(), "claimed " + SocketIn(runtime) + " cloexec=1 nonblock=1");
}

TEST(SingleInstance, APlantedLockFileIsRefusedNeverFollowedOrShared) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    bool needs_root;
    std::function<void(const std::string& lock, const fs::path& elsewhere)> plant;
  };
  const std::vector<Case> cases = {
      {"another user's file", true,
       [](const std::string& lock, const fs::path&) {
         std::ofstream(lock) << "";
         if (chown(lock.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown";
       }},
      {"a link to a file of ours", false,
       [](const std::string& lock, const fs::path& elsewhere) {
         std::ofstream(elsewhere / "victim") << "kept";
         fs::create_symlink(elsewhere / "victim", lock);
       }},
      {"a link to nowhere", false,
       [](const std::string& lock, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "made", lock); }},
      {"a pipe", false, [](const std::string& lock, const fs::path&) { mkfifo(lock.c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!testing_support::CaseRunsHere(c.name, c.needs_root)) continue;
    ScratchDir runtime;
    ScratchDir elsewhere;
    c.plant(SocketIn(runtime) + ".lock", elsewhere.path());
    Probe start(Environment(runtime));
    EXPECT_EQ(start.Line(), "failed the instance lock file is a link, not a plain file, or another user's");
    EXPECT_EQ(start.Wait(), 2);
    EXPECT_FALSE(fs::exists(elsewhere.path() / "made"));
    if (fs::exists(elsewhere.path() / "victim")) {
      EXPECT_EQ(testing_support::ReadFile(elsewhere.path() / "victim"), "kept");
    }
    EXPECT_FALSE(fs::exists(SocketIn(runtime)));
  }
}

TEST(SingleInstance, AcceptLineWithoutAnyoneWaitingReturnsNothing) {
  ScratchDir runtime;
  SingleInstance instance;
  std::error_code error;
  ASSERT_EQ(SingleInstance::Claim(SocketIn(runtime), instance, error), ClaimOutcome::kClaimed) << error.message();
  EXPECT_FALSE(instance.AcceptLine().has_value());

  SingleInstance other;
  EXPECT_EQ(SingleInstance::Claim(SocketIn(runtime), other, error), ClaimOutcome::kAskedToShow);
  EXPECT_FALSE(other.claimed());
  EXPECT_EQ(instance.AcceptLine(), std::optional<std::string>("show"));
}

}  // namespace
}  // namespace util

#include "util/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_dir.h"

namespace util {
namespace {

using testing_support::ScratchDir;

// A safety net only: every wait ends on an event long before this.
constexpr auto kSafetyLimit = std::chrono::seconds(30);

// A probe process with its standard input and output on pipes of ours; optionally held at
// descriptor 3 until the test lets go of `go`.
class Probe {
 public:
  Probe(const std::vector<std::string>& environment, int go = -1) {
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
  // Its exit code, or -1 when a signal ended it.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void KillHard() {
    kill(pid_, SIGKILL);
    Wait();
  }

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
  struct Case {
    InstanceEnvironment environment;
    std::string path;
  };
  const std::vector<Case> cases = {
      {{"/run/user/1000", "wayland-0", ":0", 1000}, "/run/user/1000/zel-wayland-0.sock"},
      {{"/run/user/1000", "", ":1", 1000}, "/run/user/1000/zel-:1.sock"},
      {{"/run/user/1000", "", "", 1000}, "/run/user/1000/zel-none.sock"},
      {{"", "", ":0", 1000}, "/tmp/zel-1000-:0.sock"},
      {{"", "", "", 1001}, "/tmp/zel-1001-none.sock"},
  };
  for (const Case& c : cases) EXPECT_EQ(SingleInstanceSocketPath(c.environment), c.path) << c.path;
}

TEST(SingleInstanceSocketPath, UnusualDisplayNamesBecomeAShortStableName) {
  const std::string long_name(200, 'x');
  const std::vector<InstanceEnvironment> unusual = {
      {"/run/user/1000", "/run/user/1000/wayland-0", "", 1000},  // an absolute socket path
      {"/run/user/1000", long_name, "", 1000},
      {"", "", long_name, 1000},
      {"/" + std::string(150, 'r'), "", ":0", 1000},  // the folder alone is too long
  };
  for (const InstanceEnvironment& environment : unusual) {
    std::string path = SingleInstanceSocketPath(environment);
    SCOPED_TRACE(path);
    EXPECT_LE(path.size(), 107u);
    EXPECT_EQ(path.find('/', path.rfind("/zel-") + 1), std::string::npos);
    EXPECT_EQ(SingleInstanceSocketPath(environment), path);
  }
  EXPECT_NE(SingleInstanceSocketPath({"/run/user/1000", long_name, "", 1000}),
            SingleInstanceSocketPath({"/run/user/1000", long_name + "y", "", 1000}));
  EXPECT_EQ(SingleInstanceSocketPath({"/" + std::string(150, 'r'), "", ":0", 1000}), "/tmp/zel-1000-:0.sock");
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
  for (int i = 0; i < 10; ++i) probes.push_back(std::make_unique<Probe>(Environment(runtime), go[0]));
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

TEST(SingleInstance, WithoutRuntimeFolderTheSocketIsInTmpWithTheUserId) {
  const std::string display = ":zel-test-" + std::to_string(getpid());
  const std::string socket = "/tmp/zel-" + std::to_string(getuid()) + "-" + display + ".sock";
  {
    Probe first({"DISPLAY=" + display});
    EXPECT_EQ(first.Line(), "claimed " + socket + " cloexec=1 nonblock=1");
    EXPECT_EQ(Mode(socket), 0600u);
    Probe second({"DISPLAY=" + display});
    EXPECT_EQ(second.Line(), "asked");
  }
  std::error_code ignored;
  std::filesystem::remove(socket, ignored);
  std::filesystem::remove(socket + ".lock", ignored);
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

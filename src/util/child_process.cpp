#include "util/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <utility>

extern char** environ;

namespace util {
namespace {

std::error_code LastError() { return {errno, std::system_category()}; }

// glibc 2.36's <sys/pidfd.h> declares it without C linkage, so call the kernel directly.
int OpenPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The spawn settings every child gets; the first failure to set one is kept in `error`.
class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    for (int fd = 0; fd <= 2; ++fd) {
      Check(posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0));
    }
    // Everything else we hold (sockets, files, pipes of other threads' spawns) stays with us.
    Check(posix_spawn_file_actions_addclosefrom_np(&actions_, 3));
    // A child must not inherit our blocked or ignored signals (SIGPIPE is ignored here).
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    Check(posix_spawnattr_setsigmask(&attributes_, &none));
    Check(posix_spawnattr_setsigdefault(&attributes_, &all));
    Check(posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }
  int error = 0;

 private:
  void Check(int result) {
    if (error == 0) error = result;
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Milliseconds for poll(): rounded up so that a wake-up is never early, -1 for no deadline.
int PollTimeout(ChildProcess::Clock::time_point deadline) {
  if (deadline == ChildProcess::Clock::time_point::max()) return -1;
  auto left = deadline - ChildProcess::Clock::now();
  if (left <= left.zero()) return 0;
  auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return millis > INT_MAX ? INT_MAX : static_cast<int>(millis);
}

WaitResult ResultOf(const siginfo_t& info) {
  WaitResult result;
  if (info.si_code == CLD_EXITED) {
    result.exit_code = info.si_status;
  } else {
    result.signal = info.si_status;  // CLD_KILLED or CLD_DUMPED
  }
  return result;
}

WaitResult ResultOf(int status) {
  WaitResult result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace

CancelEvent::CancelEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(LastError(), "eventfd");
}

CancelEvent::~CancelEvent() {
  if (fd_ >= 0) close(fd_);
}

CancelEvent::CancelEvent(CancelEvent&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

CancelEvent& CancelEvent::operator=(CancelEvent&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void CancelEvent::Signal() {
  const std::uint64_t one = 1;
  // Only a full counter refuses the write, and a full counter is signalled already.
  [[maybe_unused]] ssize_t written = write(fd_, &one, sizeof one);
}

bool CancelEvent::IsSignalled() const {
  pollfd entry{fd_, POLLIN, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

ChildProcess::~ChildProcess() { Dispose(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      ended_(std::exchange(other.ended_, false)),
      reaped_(std::exchange(other.reaped_, false)),
      status_(std::exchange(other.status_, WaitResult{})) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Dispose();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    ended_ = std::exchange(other.ended_, false);
    reaped_ = std::exchange(other.reaped_, false);
    status_ = std::exchange(other.status_, WaitResult{});
  }
  return *this;
}

ChildProcess ChildProcess::Spawn(const std::string& path, const std::vector<std::string>& arguments,
                                 std::error_code& error) {
  error.clear();
  bool nul = HoldsNul(path);
  for (const std::string& argument : arguments) nul = nul || HoldsNul(argument);
  if (nul) {
    error = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSettings settings;
  if (settings.error != 0) {
    error = {settings.error, std::system_category()};
    return {};
  }
  pid_t pid = -1;
  // glibc reports a failed exec here, after the child tried it.
  int result = posix_spawn(&pid, path.c_str(), settings.actions(), settings.attributes(), argv.data(), environ);
  if (result != 0) {
    error = {result, std::system_category()};
    return {};
  }
  ChildProcess child;
  child.pid_ = pid;
  child.pidfd_ = OpenPidfd(pid);
  if (child.pidfd_ < 0) {
    error = LastError();
    child.Stop();  // unwaitable without it: better not started at all
    return {};
  }
  return child;
}

WaitResult ChildProcess::Wait(Clock::time_point deadline) { return WaitFor(deadline, -1); }

WaitResult ChildProcess::Wait(Clock::time_point deadline, const CancelEvent& cancel) {
  return WaitFor(deadline, cancel.fd());
}

WaitResult ChildProcess::WaitFor(Clock::time_point deadline, int cancel_fd) {
  if (!valid() || ended_ || PeekExit()) return status_;
  for (;;) {
    pollfd entries[2] = {{pidfd_, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    int ready = poll(entries, cancel_fd >= 0 ? 2 : 1, PollTimeout(deadline));
    if (ready < 0 && errno != EINTR) return {WaitOutcome::kTimedOut};  // cannot wait: treat it as late
    if (ready > 0 && entries[0].revents != 0 && PeekExit()) return status_;
    if (ready > 0 && cancel_fd >= 0 && entries[1].revents != 0) return {WaitOutcome::kCancelled};
    if (Clock::now() >= deadline) return {WaitOutcome::kTimedOut};
  }
}

// Reads the status of an ended child but leaves it a zombie, so its id (and with it the
// process group's) cannot be reused before Stop or the destructor are done with it.
bool ChildProcess::PeekExit() {
  if (ended_) return true;
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != ECHILD) return false;
    // Reaped behind our back (SIGCHLD ignored): ended, status unknown.
    ended_ = reaped_ = true;
    status_ = WaitResult{};
    return true;
  }
  if (info.si_pid == 0) return false;
  ended_ = true;
  status_ = ResultOf(info);
  return true;
}

void ChildProcess::Stop() {
  if (!valid() || reaped_) return;
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);  // unreaped, so still ours; in case the group is not what we made
  Reap();
}

void ChildProcess::Reap() {
  if (reaped_) return;
  int status = 0;
  pid_t result;
  while ((result = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (!ended_) status_ = result == pid_ ? ResultOf(status) : WaitResult{};
  ended_ = reaped_ = true;
  Close();
}

pid_t ChildProcess::Release() {
  Close();
  ended_ = reaped_ = false;
  status_ = WaitResult{};
  return std::exchange(pid_, -1);
}

void ChildProcess::Close() {
  if (pidfd_ >= 0) close(std::exchange(pidfd_, -1));
}

void ChildProcess::Dispose() {
  if (valid() && !reaped_) {
    if (PeekExit()) {
      Reap();
    } else {
      Stop();
    }
  }
  Close();
  pid_ = -1;
}

}  // namespace util

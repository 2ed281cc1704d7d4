/*
 * Finds running client processes on Linux and waits for them to exit, all against one deadline.
 * ProcessesRunning scans the numeric entries of a proc root and compares each exe link with the
 * program path. WaitForExit opens a pidfd for each pid and polls them until each has signalled or
 * the deadline passes. WaitForClient waits for the given pid, then repeats scan and wait until a
 * scan finds nothing.
 */
#include "update/client_wait.h"

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "util/simple_log.h"

namespace update {
namespace {

// A descriptor that becomes readable when the process ends; -1 when it is gone already, and
// -1 with `unwatchable` set when the system will not say.
int WatchProcess(pid_t pid, bool& unwatchable) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // ESRCH means the process is gone already, which counts as ended and does not set unwatchable.
  if (fd < 0 && errno != ESRCH) {
    LOG_W("update: process %d cannot be watched: %s", static_cast<int>(pid), std::strerror(errno));
    unwatchable = true;
  }
  return fd;
}

int PollTimeout(Clock::time_point deadline) {
  // Rounds up, so a deadline 0.2 ms away polls for 1 ms instead of spinning at 0; a past deadline
  // gives 0.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

bool IsProcessId(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<pid_t> ProcessesRunning(const std::string& proc_root, const std::string& program) {
  std::vector<pid_t> found;
  DIR* folder = opendir(proc_root.c_str());
  if (folder == nullptr) return found;
  const std::string replaced = program + " (deleted)";
  while (const dirent* entry = readdir(folder)) {
    if (!IsProcessId(entry->d_name)) continue;
    char target[PATH_MAX];
    const std::string link = proc_root + "/" + entry->d_name + "/exe";
    ssize_t length = readlink(link.c_str(), target, sizeof target);
    // Skips links that cannot be read and targets that fill the whole buffer, which may be
    // truncated since readlink adds no terminator.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) continue;
    std::string_view running(target, static_cast<std::size_t>(length));
    if (running == program || running == replaced) found.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
  }
  closedir(folder);
  return found;
}

bool WaitForExit(const std::vector<pid_t>& pids, Clock::time_point deadline) {
  std::vector<pollfd> watched;
  bool unwatchable = false;
  for (pid_t pid : pids) {
    int fd = WatchProcess(pid, unwatchable);
    if (fd >= 0) watched.push_back({fd, POLLIN, 0});
  }
  while (!watched.empty()) {
    int ready = poll(watched.data(), watched.size(), PollTimeout(deadline));
    // EINTR simply polls again; any other error stops waiting with the remaining fds still listed,
    // so the result is false.
    if (ready < 0 && errno != EINTR) break;
    for (auto entry = watched.begin(); ready > 0 && entry != watched.end();) {
      if (entry->revents != 0) {
        close(entry->fd);
        entry = watched.erase(entry);
      } else {
        ++entry;
      }
    }
    // Results are taken before the deadline is checked, so a process that ends right at the
    // deadline still counts.
    if (!watched.empty() && Clock::now() >= deadline) break;
  }
  for (const pollfd& entry : watched) close(entry.fd);
  return watched.empty() && !unwatchable;
}

bool WaitForClient(pid_t pid, const std::string& program, const std::string& proc_root, Clock::time_point deadline) {
  if (pid > 0) {
    LOG_I("update: waiting for process %d to end", static_cast<int>(pid));
    if (!WaitForExit({pid}, deadline)) return false;
  }
  // A client that was starting while the first one quit may be running too: look until none is.
  for (;;) {
    // Each round scans again, so a client that started meanwhile is caught.
    std::vector<pid_t> running = ProcessesRunning(proc_root, program);
    if (running.empty()) return true;
    for (pid_t other : running) {
      LOG_I("update: waiting for process %d (%s) to end", static_cast<int>(other), program.c_str());
    }
    if (!WaitForExit(running, deadline)) return false;
  }
}

}  // namespace update

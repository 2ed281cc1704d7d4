#pragma once
// Child processes the client starts (engines, route commands, the updater). A child runs in a
// session and process group of its own, with standard streams on /dev/null and no descriptor
// of ours but those three, so a child that outlives us holds none of our sockets or files.
//
//   std::error_code error;
//   util::ChildProcess child = util::ChildProcess::Spawn(path, {"-i", "7"}, error);
//   if (error) ...;                                  // nothing started
//   auto result = child.Wait(deadline, cancel);
//   if (result.outcome != util::WaitOutcome::kExited) child.Stop();
//
// A handle is used by one thread at a time; only its CancelEvent is for other threads.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

namespace util {

// A flag one thread raises to end another thread's waits early. Once signalled it stays
// signalled. Backed by an eventfd, so a wait can poll it beside other descriptors.
class CancelEvent {
 public:
  // Throws std::system_error when the system has no descriptor left.
  CancelEvent();
  ~CancelEvent();
  CancelEvent(CancelEvent&& other) noexcept;
  CancelEvent& operator=(CancelEvent&& other) noexcept;
  CancelEvent(const CancelEvent&) = delete;
  CancelEvent& operator=(const CancelEvent&) = delete;

  // Any thread, any number of times.
  void Signal();
  bool IsSignalled() const;
  // Readable once signalled; for poll().
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

enum class WaitOutcome {
  kExited,     // the child has ended; exit_code or signal says how
  kTimedOut,   // the deadline passed first; the child still runs
  kCancelled,  // the cancel event was signalled first; the child still runs
};

struct WaitResult {
  WaitOutcome outcome = WaitOutcome::kExited;
  int exit_code = -1;  // the child's exit status when it ended by itself, else -1
  int signal = 0;      // the signal that ended it, else 0
};

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // An empty handle: no process.
  ChildProcess() = default;
  // Stops a child that still runs (its whole group) and reaps it: never leaves a zombie.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `path` (used as it stands: never searched in PATH) with `arguments` after the
  // program name. On failure returns an empty handle and sets `error` (no such file, not
  // executable, a NUL inside a text, no descriptors or processes left).
  static ChildProcess Spawn(const std::string& path, const std::vector<std::string>& arguments,
                            std::error_code& error);

  bool valid() const { return pid_ > 0; }
  // The child's process id, which is also its session and group id; -1 when empty.
  pid_t pid() const { return pid_; }

  // Waits until the child ends, `deadline` passes or `cancel` is signalled, whichever comes
  // first (an ended child wins a tie). Waiting again after kExited gives the same result.
  WaitResult Wait(Clock::time_point deadline);
  WaitResult Wait(Clock::time_point deadline, const CancelEvent& cancel);

  // Kills the child's whole process group and reaps the child. Nothing when it was reaped.
  void Stop();

  // Gives up the child without stopping or reaping it; the caller reaps it. Returns its id.
  pid_t Release();

 private:
  WaitResult WaitFor(Clock::time_point deadline, int cancel_fd);
  bool PeekExit();
  void Reap();
  void Close();
  void Dispose();

  pid_t pid_ = -1;
  int pidfd_ = -1;        // readable once the child has ended
  bool ended_ = false;    // status below is known; the child may still be an unreaped zombie
  bool reaped_ = false;
  WaitResult status_;
};

}  // namespace util

#pragma once
// One client per user and display. The first start listens on a Unix socket named after the
// display; a later start connects, writes the line "show" and leaves, so the user sees the
// running window instead of a second tray icon. A socket that nobody answers on (left by a
// crashed run) is taken over.
//
//   util::SingleInstance instance;
//   std::error_code error;
//   const std::string path = util::SingleInstanceSocketPath(error);
//   switch (path.empty() ? util::ClaimOutcome::kFailed : util::SingleInstance::Claim(path, instance, error)) {
//     case util::ClaimOutcome::kAskedToShow: util::EndProcess(0);
//     case util::ClaimOutcome::kFailed: ...;   // run without the guard; `error` says why
//     case util::ClaimOutcome::kClaimed: break;
//   }
//   // Window thread: watch instance.fd() for readability, then
//   while (auto line = instance.AcceptLine()) if (*line == "show") ShowWindow();
//
// The socket lives only in folders no other user may enter: $XDG_RUNTIME_DIR, or without a
// usable one the private folder PrivateInstanceFolder(), never a shared one such as /tmp. A
// start believes another instance runs only when the listener there is of its own user, and
// waits for the claim lock at most a moment, so nobody can make a start leave or hang; what
// it cannot settle is a failure, and the caller runs on without the guard.
//
// This runs before the configuration is read and before the log is opened, so it never logs:
// the caller decides what to say about a failure.

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

namespace util {

// How long a start waits for another start's claim lock.
inline constexpr std::chrono::milliseconds kClaimLockLimit{1000};

// Failures of a claim that are not the system's own errors.
enum class InstanceError {
  kForeignListener = 1,  // a program of another user listens on the socket
  kLockBusy,             // the claim lock stayed taken longer than the limit
  kForeignLock,          // the lock file is a link, not a plain file, or another user's
};
const std::error_category& InstanceErrorCategory();
inline std::error_code make_error_code(InstanceError error) { return {static_cast<int>(error), InstanceErrorCategory()}; }

// What the socket's name is made of; read from the process by SingleInstanceSocketPath().
struct InstanceEnvironment {
  std::string runtime_dir;      // $XDG_RUNTIME_DIR when it is usable; else empty
  std::string wayland_display;  // $WAYLAND_DISPLAY
  std::string display;          // $DISPLAY
  std::string private_dir;      // PrivateInstanceFolder()
};

// `<runtime_dir>/zel-<display>.sock`, the display from WAYLAND_DISPLAY, else DISPLAY, else
// "none"; without an absolute runtime folder whose name fits a socket address, the same name
// in `private_dir`. A display name that holds a "/" or would not fit a socket address becomes
// a hash of it. Empty when neither folder serves.
std::string SingleInstanceSocketPath(const InstanceEnvironment& environment);

// `<UserCacheFolder()>/run` (`$XDG_CACHE_HOME/zel/run`, else `~/.cache/zel/run`); empty
// without a home.
std::string PrivateInstanceFolder();

// The same, for this process: $XDG_RUNTIME_DIR counts only when it is a folder of this user
// that no one else may enter (as the XDG rules promise); otherwise PrivateInstanceFolder() is
// made and checked private (0700, ours, no link). Empty, with `error` set, when that fails.
std::string SingleInstanceSocketPath(std::error_code& error);

enum class ClaimOutcome {
  kClaimed,      // this process is the instance and listens
  kAskedToShow,  // another instance of this user runs and was asked to show; exit 0
  kFailed,       // neither: the folder is unusable, the socket or lock is not ours, or the
                 // lock stayed taken
};

class SingleInstance {
 public:
  // Not the instance: no socket.
  SingleInstance() = default;
  // Stops listening and removes the socket file (only while it is still ours).
  ~SingleInstance();
  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&& other) noexcept;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Becomes the instance at `socket_path` (into `instance`) or asks the one there to show,
  // waiting at most `lock_limit` for another start's claim. Sets `error` on kFailed only.
  static ClaimOutcome Claim(const std::string& socket_path, SingleInstance& instance, std::error_code& error,
                            std::chrono::milliseconds lock_limit = kClaimLockLimit);

  bool claimed() const { return fd_ >= 0; }
  // The listening socket (non-blocking, close-on-exec): readable when a later start knocks.
  int fd() const { return fd_; }
  // Accepts one waiting connection and returns its first line without the line end; nullopt
  // when nobody waits. A caller that never writes a line within a moment gets an empty text,
  // so the window thread is never held up for long.
  std::optional<std::string> AcceptLine();

 private:
  SingleInstance(int fd, std::string path, std::chrono::milliseconds lock_limit)
      : fd_(fd), path_(std::move(path)), lock_limit_(lock_limit) {}
  void Release();

  int fd_ = -1;
  std::string path_;
  std::chrono::milliseconds lock_limit_ = kClaimLockLimit;
};

}  // namespace util

template <>
struct std::is_error_code_enum<util::InstanceError> : std::true_type {};

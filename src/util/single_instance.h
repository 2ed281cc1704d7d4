#pragma once
// One client per user and display. The first start listens on a Unix socket named after the
// display; a later start connects, writes the line "show" and leaves, so the user sees the
// running window instead of a second tray icon. A socket that nobody answers on (left by a
// crashed run) is taken over.
//
//   util::SingleInstance instance;
//   std::error_code error;
//   switch (util::SingleInstance::Claim(util::SingleInstanceSocketPath(), instance, error)) {
//     case util::ClaimOutcome::kAskedToShow: util::EndProcess(0);
//     case util::ClaimOutcome::kFailed: ...;   // run without the guard; `error` says why
//     case util::ClaimOutcome::kClaimed: break;
//   }
//   // Window thread: watch instance.fd() for readability, then
//   while (auto line = instance.AcceptLine()) if (*line == "show") ShowWindow();
//
// This runs before the configuration is read and before the log is opened, so it never logs:
// the caller decides what to say about a failure.

#include <sys/types.h>

#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace util {

// What the socket's name is made of; read from the process by SingleInstanceSocketPath().
struct InstanceEnvironment {
  std::string runtime_dir;      // $XDG_RUNTIME_DIR; empty when unset
  std::string wayland_display;  // $WAYLAND_DISPLAY
  std::string display;          // $DISPLAY
  uid_t uid = 0;
};

// `<runtime_dir>/zel-<display>.sock`, the display from WAYLAND_DISPLAY, else DISPLAY, else
// "none". Without a runtime folder: `/tmp/zel-<uid>-<display>.sock`, as /tmp is shared by all
// users. A display name that holds a "/" or would not fit a socket address becomes a hash of it.
std::string SingleInstanceSocketPath(const InstanceEnvironment& environment);
// The same, from this process's environment and user id.
std::string SingleInstanceSocketPath();

enum class ClaimOutcome {
  kClaimed,      // this process is the instance and listens
  kAskedToShow,  // another instance runs and was asked to show; exit 0
  kFailed,       // neither: the folder is unusable or the socket belongs to someone else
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

  // Becomes the instance at `socket_path` (into `instance`) or asks the one there to show.
  // Sets `error` on kFailed only.
  static ClaimOutcome Claim(const std::string& socket_path, SingleInstance& instance, std::error_code& error);

  bool claimed() const { return fd_ >= 0; }
  // The listening socket (non-blocking, close-on-exec): readable when a later start knocks.
  int fd() const { return fd_; }
  // Accepts one waiting connection and returns its first line without the line end; nullopt
  // when nobody waits. A caller that never writes a line within a moment gets an empty text,
  // so the window thread is never held up for long.
  std::optional<std::string> AcceptLine();

 private:
  SingleInstance(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void Release();

  int fd_ = -1;
  std::string path_;
};

}  // namespace util

#include "util/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace util {
namespace {

constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;  // room for the NUL
constexpr std::string_view kShowLine = "show\n";
constexpr int kLineWaitMs = 500;
constexpr std::size_t kMaxLine = 64;

std::error_code LastError() { return {errno, std::system_category()}; }

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// 64-bit FNV-1a: stable across builds, so every start of any version picks the same name.
std::string Hash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string("h") + hex;
}

std::string SocketPathIn(const std::string& folder, const std::string& prefix, const std::string& display) {
  std::string path = folder + "/" + prefix + display + ".sock";
  if (display.find('/') == std::string::npos && path.size() <= kMaxSocketPath) return path;
  return folder + "/" + prefix + Hash(display) + ".sock";
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  if (path.size() > kMaxSocketPath) return false;
  address = {};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  return true;
}

// Serialises the look-and-bind of every start: held only while one start decides, and let go
// by the kernel if that start dies, so it never goes stale itself.
class ClaimLock {
 public:
  explicit ClaimLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      error_ = LastError();
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = LastError();
        return;
      }
    }
  }
  ~ClaimLock() {
    if (fd_ >= 0) close(fd_);  // also lets go of the lock
  }
  ClaimLock(const ClaimLock&) = delete;
  ClaimLock& operator=(const ClaimLock&) = delete;

  const std::error_code& error() const { return error_; }

 private:
  int fd_ = -1;
  std::error_code error_;
};

enum class Knock { kAnswered, kNobody, kFailed };

// Connects to a running instance and writes the show line. Non-blocking, so an instance that
// hangs with a full backlog cannot hang us: that one still counts as running.
Knock KnockOn(const sockaddr_un& address, std::error_code& error) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = LastError();
    return Knock::kFailed;
  }
  Knock knock = Knock::kAnswered;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) {
      knock = Knock::kNobody;
    } else if (errno != EAGAIN) {
      error = LastError();
      knock = Knock::kFailed;
    }
  } else {
    // A fresh socket's buffer holds five bytes; a short write would only lose the show.
    (void)send(fd, kShowLine.data(), kShowLine.size(), MSG_NOSIGNAL);
  }
  close(fd);
  return knock;
}

int Listen(const std::string& path, const sockaddr_un& address, std::error_code& error) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = LastError();
    return -1;
  }
  // Nobody can connect before listen(), so narrowing the mode between bind and listen leaves
  // no moment in which another user could reach us.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
    error = LastError();
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string SingleInstanceSocketPath(const InstanceEnvironment& environment) {
  std::string display = !environment.wayland_display.empty() ? environment.wayland_display
                        : !environment.display.empty()       ? environment.display
                                                             : "none";
  if (!environment.runtime_dir.empty()) {
    std::string path = SocketPathIn(environment.runtime_dir, "zel-", display);
    if (path.size() <= kMaxSocketPath) return path;
    // The folder itself is too long for a socket address: /tmp still works.
  }
  return SocketPathIn("/tmp", "zel-" + std::to_string(environment.uid) + "-", display);
}

std::string SingleInstanceSocketPath() {
  return SingleInstanceSocketPath(
      {Environment("XDG_RUNTIME_DIR"), Environment("WAYLAND_DISPLAY"), Environment("DISPLAY"), getuid()});
}

ClaimOutcome SingleInstance::Claim(const std::string& socket_path, SingleInstance& instance, std::error_code& error) {
  sockaddr_un address;
  if (!FillAddress(socket_path, address)) {
    error = std::make_error_code(std::errc::filename_too_long);
    return ClaimOutcome::kFailed;
  }
  // Two starts at the same moment would otherwise both find no answer, both remove the file
  // and both bind (the second bind after the first one's file was removed). Under the lock
  // the knock, the removal of a stale file and the bind are one step, and whoever comes next
  // finds a listener.
  ClaimLock lock(socket_path + ".lock");
  if (lock.error()) {
    error = lock.error();
    return ClaimOutcome::kFailed;
  }
  switch (KnockOn(address, error)) {
    case Knock::kAnswered:
      return ClaimOutcome::kAskedToShow;
    case Knock::kFailed:
      return ClaimOutcome::kFailed;
    case Knock::kNobody:
      break;
  }
  if (unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
    error = LastError();
    return ClaimOutcome::kFailed;
  }
  int fd = Listen(socket_path, address, error);
  if (fd < 0) return ClaimOutcome::kFailed;
  instance = SingleInstance(fd, socket_path);
  return ClaimOutcome::kClaimed;
}

std::optional<std::string> SingleInstance::AcceptLine() {
  if (fd_ < 0) return std::nullopt;
  int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return std::nullopt;
  std::string line;
  char c = 0;
  pollfd readable{connection, POLLIN, 0};
  while (line.size() < kMaxLine && poll(&readable, 1, kLineWaitMs) > 0 && read(connection, &c, 1) == 1 && c != '\n') {
    line.push_back(c);
  }
  close(connection);
  return line;
}

SingleInstance::~SingleInstance() { Release(); }

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void SingleInstance::Release() {
  if (fd_ < 0) return;
  {
    // While we still listen nobody else can have taken the name, so the file is ours.
    ClaimLock lock(path_ + ".lock");
    unlink(path_.c_str());
  }
  close(fd_);
  fd_ = -1;
}

}  // namespace util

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
#include <thread>

#include "util/private_folder.h"

namespace util {
namespace {

constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;  // room for the NUL
constexpr std::string_view kShowLine = "show\n";
constexpr int kLineWaitMs = 500;
constexpr std::size_t kMaxLine = 64;
// flock has no time-out of its own. Another start holds the lock for a few system calls, so
// trying again this often costs nothing and lets us go as soon as it is done.
constexpr auto kLockRetry = std::chrono::milliseconds(10);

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

class InstanceErrorCategoryImpl : public std::error_category {
 public:
  const char* name() const noexcept override { return "single instance"; }
  std::string message(int value) const override {
    switch (static_cast<InstanceError>(value)) {
      case InstanceError::kForeignListener:
        return "a program of another user listens on the instance socket";
      case InstanceError::kLockBusy:
        return "another start holds the instance lock";
      case InstanceError::kForeignLock:
        return "the instance lock file is a link, not a plain file, or another user's";
    }
    return "unknown single-instance failure";
  }
};

// A folder that only this user may enter, looked at without following a link.
bool IsClosedFolderOfOurs(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  const bool closed = fstat(fd, &status) == 0 && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
  close(fd);
  return closed;
}

std::error_code LockWithin(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return LastError();
    if (std::chrono::steady_clock::now() >= deadline) return InstanceError::kLockBusy;
    std::this_thread::sleep_for(kLockRetry);
  }
  return {};
}

// Serialises the look-and-bind of every start: held only while one start decides, and let go
// by the kernel if that start dies, so it never goes stale itself.
//
// The lock file sits in a folder only this user may enter, so another user can no longer
// plant it, hold it or link it elsewhere. Root still can, and so can a hung start of this
// user: a link or a file that is not our own plain file is refused rather than followed or
// shared, and a lock held past the limit is given up on. Either way the start runs on without
// the guard and says so; it never leaves and never hangs.
class ClaimLock {
 public:
  ClaimLock(const std::string& path, std::chrono::milliseconds limit) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) {
      error_ = errno == ELOOP ? make_error_code(InstanceError::kForeignLock) : LastError();
      return;
    }
    struct stat status {};
    if (fstat(fd_, &status) != 0) {
      error_ = LastError();
    } else if (!S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
      error_ = InstanceError::kForeignLock;
    } else {
      error_ = LockWithin(fd_, limit);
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

// The listener behind a connected socket runs as this user.
bool PeerIsUs(int fd) {
  ucred peer {};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

// A connection refused for a full backlog has no peer to ask; the socket file's owner is the
// user who bound it, and in a folder of ours that is us or root.
bool SocketFileIsOurs(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == geteuid();
}

enum class Knock { kAnswered, kNobody, kFailed };

// Connects to a running instance of this user and writes the show line. A listener of anyone
// else hears nothing and is not replaced either: in a folder of ours only root can have put it
// there, which is not ours to undo, so the start runs on unguarded and says so. Non-blocking,
// so an instance that hangs with a full backlog cannot hang us: that one still counts as
// running.
Knock KnockOn(const std::string& path, const sockaddr_un& address, std::error_code& error) {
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
    } else if (!SocketFileIsOurs(path)) {
      error = InstanceError::kForeignListener;
      knock = Knock::kFailed;
    }
  } else if (!PeerIsUs(fd)) {
    error = InstanceError::kForeignListener;
    knock = Knock::kFailed;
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

const std::error_category& InstanceErrorCategory() {
  static const InstanceErrorCategoryImpl category;
  return category;
}

std::string SingleInstanceSocketPath(const InstanceEnvironment& environment) {
  std::string display = !environment.wayland_display.empty() ? environment.wayland_display
                        : !environment.display.empty()       ? environment.display
                                                             : "none";
  for (const std::string* folder : {&environment.runtime_dir, &environment.private_dir}) {
    if (folder->empty() || folder->front() != '/') continue;
    std::string path = SocketPathIn(*folder, "zel-", display);
    if (path.size() <= kMaxSocketPath) return path;
  }
  return {};
}

std::string PrivateInstanceFolder() {
  const std::string cache = UserCacheFolder();
  return cache.empty() ? cache : cache + "/run";
}

std::string SingleInstanceSocketPath(std::error_code& error) {
  InstanceEnvironment environment{Environment("XDG_RUNTIME_DIR"), Environment("WAYLAND_DISPLAY"),
                                  Environment("DISPLAY"), PrivateInstanceFolder()};
  if (!IsClosedFolderOfOurs(environment.runtime_dir)) environment.runtime_dir.clear();
  std::string path = SingleInstanceSocketPath(environment);
  if (path.empty()) {
    error = std::make_error_code(environment.private_dir.empty() ? std::errc::no_such_file_or_directory
                                                                 : std::errc::filename_too_long);
    return {};
  }
  // A no-op check for the runtime folder, which is already ours and closed.
  error = EnsurePrivateFolder(path.substr(0, path.rfind('/')));
  return error ? std::string() : path;
}

ClaimOutcome SingleInstance::Claim(const std::string& socket_path, SingleInstance& instance, std::error_code& error,
                                   std::chrono::milliseconds lock_limit) {
  sockaddr_un address;
  if (!FillAddress(socket_path, address)) {
    error = std::make_error_code(std::errc::filename_too_long);
    return ClaimOutcome::kFailed;
  }
  // Two starts at the same moment would otherwise both find no answer, both remove the file
  // and both bind (the second bind after the first one's file was removed). Under the lock
  // the knock, the removal of a stale file and the bind are one step, and whoever comes next
  // finds a listener.
  ClaimLock lock(socket_path + ".lock", lock_limit);
  if (lock.error()) {
    error = lock.error();
    return ClaimOutcome::kFailed;
  }
  switch (KnockOn(socket_path, address, error)) {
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
  instance = SingleInstance(fd, socket_path, lock_limit);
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
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), lock_limit_(other.lock_limit_) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    lock_limit_ = other.lock_limit_;
  }
  return *this;
}

void SingleInstance::Release() {
  if (fd_ < 0) return;
  {
    // While we still listen nobody else can have taken the name, so the file is ours. Without
    // the lock it stays behind, and the next start takes it over as one nobody answers on.
    ClaimLock lock(path_ + ".lock", lock_limit_);
    if (!lock.error()) unlink(path_.c_str());
  }
  close(fd_);
  fd_ = -1;
}

}  // namespace util

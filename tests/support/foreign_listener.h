#pragma once
// What another local user could leave for a start of ours to find: a program of theirs
// listening on a Unix socket. Acting as another user needs root; tests skip without it.
//
//   if (!testing_support::CanActAsAnotherUser()) GTEST_SKIP() << "needs root";
//   testing_support::ForeignListener listener(path, testing_support::kNobody);
//   ... start the program ...
//   EXPECT_EQ(listener.Heard(), "");  // it connected, and said nothing

#include <grp.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

namespace testing_support {

inline constexpr uid_t kNobody = 65534;

inline bool CanActAsAnotherUser() { return geteuid() == 0; }

// For a case of a table: whether it can run here, saying so on standard output when not.
inline bool CaseRunsHere(const std::string& name, bool acts_as_another_user) {
  if (!acts_as_another_user || CanActAsAnotherUser()) return true;
  std::cout << "skipped \"" << name << "\": acting as another user needs root\n";
  return false;
}

// A socket bound at `path` here and put into listening by a child that first became `uid`:
// the kernel hands a connecting program the credentials of whoever called listen(), so it
// sees `uid`. The socket stays open in this process, which accepts to see what was sent; the
// file stays when it closes.
class ForeignListener {
 public:
  ForeignListener(const std::string& path, uid_t uid) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    path.copy(address.sun_path, path.size());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot bind " + path);
    }
    const pid_t child = fork();
    if (child == 0) {
      const bool became = setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
      _exit(became && listen(fd_, 8) == 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("cannot listen as uid " + std::to_string(uid));
    }
  }
  ~ForeignListener() { close(fd_); }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  // Everything the next waiting connection sent before it closed; nullopt when nobody
  // connected. Call once the connecting side has closed.
  std::optional<std::string> Heard() {
    const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return std::nullopt;
    std::string text;
    char chunk[64];
    for (ssize_t got; (got = read(connection, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
    close(connection);
    return text;
  }

 private:
  int fd_ = -1;
};

}  // namespace testing_support

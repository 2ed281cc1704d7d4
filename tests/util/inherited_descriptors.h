#pragma once
// Descriptors a child must not inherit: a listening loopback socket, a file and a pipe, all
// opened without close-on-exec, as Asio and iostreams open theirs. Plus a shell script that
// writes which of them a child holds.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace util::testing_descriptors {

class OpenDescriptors {
 public:
  explicit OpenDescriptors(const std::string& file) {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ >= 0 && bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) listen(socket_, 1);
    file_ = open(file.c_str(), O_RDWR | O_CREAT, 0600);
    if (pipe(pipe_) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~OpenDescriptors() {
    for (int fd : numbers()) close(fd);
  }
  OpenDescriptors(const OpenDescriptors&) = delete;
  OpenDescriptors& operator=(const OpenDescriptors&) = delete;

  bool ok() const {
    for (int fd : numbers()) {
      if (fd < 0 || (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0) return false;
    }
    return true;
  }
  std::vector<int> numbers() const { return {socket_, file_, pipe_[0], pipe_[1]}; }

 private:
  int socket_ = -1;
  int file_ = -1;
  int pipe_[2] = {-1, -1};
};

// `/bin/sh -c kHeldScript sh OUT FD...` writes "held:" and, after a blank each, the FDs the
// shell holds, to OUT. Only builtins run, so the shell opens nothing of its own meanwhile.
inline constexpr const char* kHeldScript =
    "out=$1; shift; held=''; "
    "for fd in \"$@\"; do if [ -e /proc/$$/fd/$fd ]; then held=\"$held $fd\"; fi; done; "
    "echo \"held:$held\" > \"$out\"";

inline std::vector<std::string> HeldScriptArguments(const std::string& out, const OpenDescriptors& open) {
  std::vector<std::string> arguments = {"-c", kHeldScript, "sh", out};
  for (int fd : open.numbers()) arguments.push_back(std::to_string(fd));
  return arguments;
}

}  // namespace util::testing_descriptors

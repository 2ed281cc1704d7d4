/*
 * Runs the refserver program as a child with its standard output and standard error sent to files,
 * and learns everything about it by rereading those files. Readiness, listener ports and the path
 * of the admin token file all come from lines the program prints to standard output. AwaitReady
 * and AwaitExit poll every 5 ms for up to 30 s and reap the child with waitpid; after that, pid_
 * is -1 and status_ holds the exit code. The destructor kills and reaps the child only if it is
 * still running. Admin depends on Port and AdminToken, so it is useful only after the server has
 * printed both lines.
 */
#include "refserver/refserver_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/scratch_dir.h"
#include "support/spawn_with_output.h"

extern char** environ;

namespace testing_support {
namespace {

using namespace std::chrono_literals;

constexpr auto kSafetyLimit = 30s;

}  // namespace

RefserverProcess::RefserverProcess(const std::string& folder, const std::vector<std::string>& arguments,
                                   const std::string& name)
    : out_(folder + "/" + name + ".out"), err_(folder + "/" + name + ".err") {
  pid_ = SpawnWithOutput({REFSERVER, arguments, out_, err_, {}, {}});
}

RefserverProcess::~RefserverProcess() {
  // A pid of zero or less means there is no child left to kill. It is either one that never
  // started or one that was already reaped.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool RefserverProcess::AwaitReady() {
  const auto give_up_at = std::chrono::steady_clock::now() + kSafetyLimit;
  while (pid_ > 0 && std::chrono::steady_clock::now() < give_up_at) {
    // Because of the leading line feed, "ready" must be a whole line, and it cannot be the very
    // first line of the output.
    if (Output().find("\nready\n") != std::string::npos) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // A child ended by a signal records -1, the same value AwaitExit returns on a timeout.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

int RefserverProcess::AwaitExit() {
  const auto give_up_at = std::chrono::steady_clock::now() + kSafetyLimit;
  while (pid_ > 0 && std::chrono::steady_clock::now() < give_up_at) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  // Returns -1 while the child still runs after the limit. Otherwise it returns the stored status,
  // so repeated calls give the same code.
  return pid_ > 0 ? -1 : status_;
}

int RefserverProcess::Stop(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
  return AwaitExit();
}

int RefserverProcess::Port(const std::string& listener) const {
  std::istringstream lines(Output());
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(listener + " ")) continue;
    return std::stoi(line.substr(line.rfind(':') + 1));
  }
  return 0;
}

std::string RefserverProcess::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(Port("web")) + path;
}

std::string RefserverProcess::AdminToken() const {
  std::istringstream lines(Output());
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("admin-token ")) continue;
    // The line names a file, and the token is that file's contents with trailing line feeds
    // removed.
    std::string token = ReadFile(line.substr(line.find(' ') + 1));
    while (!token.empty() && token.back() == '\n') token.pop_back();
    return token;
  }
  return {};
}

HttpAnswer RefserverProcess::Admin(const std::string& method, const std::string& path) const {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(Port("admin")));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // HTTP/1.0: the server closes once it has answered, which ends the answer.
  const std::string request = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Admin-Token: " + AdminToken() +
                              "\r\nContent-Length: 0\r\n\r\n";
  std::string received;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  // Reads until the server closes (recv returns 0), a receive error occurs or 30 s pass. Empty
  // polls just loop, and a failed connect or send skips reading entirely.
  const auto give_up_at = std::chrono::steady_clock::now() + kSafetyLimit;
  while (ok && std::chrono::steady_clock::now() < give_up_at) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    char chunk[16384];
    const ssize_t size = ::recv(fd, chunk, sizeof chunk, 0);
    if (size <= 0) break;
    received.append(chunk, static_cast<std::size_t>(size));
  }
  ::close(fd);
  const std::size_t body = received.find("\r\n\r\n");
  // Anything without an HTTP/1.x status line and the end of the headers yields status 0 and an
  // empty body.
  if (!received.starts_with("HTTP/1.") || received.size() < 12 || body == std::string::npos) return {};
  // Characters 9 to 11 hold the status code: in "HTTP/1.0 401 Unauthorized" they are "401".
  return {std::stol(received.substr(9, 3)), received.substr(body + 4)};
}

std::string RefserverProcess::Output() const { return ReadFile(out_); }
std::string RefserverProcess::Errors() const { return ReadFile(err_); }

std::vector<std::string> EphemeralListeners(const std::string& database) {
  // Port 0 lets the system choose each listener's port, which Port later reads back from the
  // output.
  return {"--web", "127.0.0.1:0", "--realtime", "127.0.0.1:0", "--admin", "127.0.0.1:0", "--db", database};
}

}  // namespace testing_support

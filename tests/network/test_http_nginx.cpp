// The HTTP client against a real web server on 127.0.0.1: a server that honours the
// "Connection: Keep-Alive" the client's POST asks for keeps the connection open after its
// answer, so only the answer's Content-Length can end the request in time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "network/http_client.h"
#include "network/http_result_list.h"
#include "support/recording_window.h"
#include "support/scratch_dir.h"
#include "support/virtual_loop.h"

extern char** environ;

namespace network {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing_support::ReadFile;
using testing_support::ScratchDir;

std::string FindNginx() {
  for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

// A port on 127.0.0.1 that was free a moment ago.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return connected;
}

// One nginx in the foreground, one process, everything it writes inside `dir`, answering "ok"
// to every request.
class Nginx {
 public:
  Nginx(const std::string& program, const ScratchDir& dir) : dir_(dir.path().string()), port_(FreePort()) {
    const std::string conf = dir.Write("nginx.conf",
                                       "daemon off;\n"
                                       "master_process off;\n"
                                       "error_log " + dir_ + "/error.log;\n"
                                       "pid " + dir_ + "/nginx.pid;\n"
                                       "events { worker_connections 64; }\n"
                                       "http {\n"
                                       "  access_log off;\n"
                                       "  client_body_temp_path " + dir_ + "/body;\n"
                                       "  proxy_temp_path " + dir_ + "/proxy;\n"
                                       "  fastcgi_temp_path " + dir_ + "/fastcgi;\n"
                                       "  uwsgi_temp_path " + dir_ + "/uwsgi;\n"
                                       "  scgi_temp_path " + dir_ + "/scgi;\n"
                                       "  keepalive_timeout 75s;\n"
                                       "  server {\n"
                                       "    listen 127.0.0.1:" + std::to_string(port_) + ";\n"
                                       "    location / { return 200 \"ok\"; }\n"
                                       "  }\n"
                                       "}\n");
    const std::string output = dir_ + "/output.txt";
    std::vector<std::string> arguments = {program, "-p", dir_, "-c", conf, "-e", dir_ + "/error.log"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~Nginx() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  // Waits until it accepts connections; false if it ends first (or never gets there).
  bool AwaitReady() {
    const auto give_up_at = std::chrono::steady_clock::now() + 30s;
    while (pid_ > 0 && std::chrono::steady_clock::now() < give_up_at) {
      if (Accepts(port_)) return true;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string Output() const { return ReadFile(dir_ + "/output.txt") + ReadFile(dir_ + "/error.log"); }

 private:
  std::string dir_;
  int port_;
  pid_t pid_ = -1;
};

TEST(HttpClientAgainstNginx, PostEndsWithTheAnswerWhileTheServerKeepsTheConnection) {
  const std::string program = FindNginx();
  if (program.empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup.sh installs it)";
  ScratchDir dir;
  Nginx nginx(program, dir);
  ASSERT_TRUE(nginx.AwaitReady()) << nginx.Output();

  testing_support::VirtualLoop loop;
  testing_support::RecordingWindow window(loop);
  HttpResultList results;
  HttpOptions options;
  options.results = &results;
  struct Case {
    std::string path;
    std::string body;
  };
  // The uploads and account updates the client sends, as it sends them.
  const Case cases[] = {
      {"/dad-ozo/upload.php?k=1&groupid=7", "log=ping 198.51.100.1 avg 12ms&x=\xE4\xBC\x98"},
      {"/dad-ozo/account_update.php?uid=U1&bandwidth=100M&account=20231234", "flag=manupdate"},
      {"/dad-ozo/upload.php?k=2", ""},
  };
  std::uint32_t id = 2100;
  for (const Case& c : cases) {
    AsyncHttpPost(nginx.Url(c.path), c.body, ++id, window.handle(), options);
    // The server holds the connection for 75 s and the client's limit is 60 s: only reading
    // to the declared length ends the request within this generous wait.
    ASSERT_TRUE(loop.RunUntil([&] { return window.CountOf(id) > 0; }, 30s)) << c.path;
    EXPECT_THAT(results.Get(id), ElementsAre("ok")) << c.path;
  }
}

}  // namespace
}  // namespace network

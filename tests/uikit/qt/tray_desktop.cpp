#include "tray_desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "util/command_line.h"

namespace uikit::qt::testing {
namespace {

// A program on PATH; empty when there is none.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  return util::FindProgram(name, "", path != nullptr ? path : "/usr/bin:/bin");
}

// Starts `argv` with `environment`, its output on /dev/null and `keep` (if not -1) left open.
// It gets SIGTERM when this process ends, so a crashed test leaves no server behind (Xvfb
// removes its lock file on SIGTERM, which it cannot on SIGKILL).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int keep) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child != 0) return child;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  if (keep >= 0) fcntl(keep, F_SETFD, 0);
  execve(args[0], args.data(), env.data());
  _exit(127);
}

void Stop(pid_t child) {
  if (child <= 0) return;
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
}

std::vector<std::string> InheritedEnvironment(const std::string& display) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("DISPLAY=")) env.emplace_back(*entry);
  }
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  return env;
}

}  // namespace

std::unique_ptr<TrayDesktop> TrayDesktop::Start(std::string& why) {
  const std::string server = OnPath("Xvfb");
  const std::string tray_host = OnPath("trayer");
  if (server.empty() || tray_host.empty()) {
    why = "needs Xvfb and trayer (packages xvfb, trayer; scripts/setup.sh installs them)";
    return nullptr;
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    why = "no pipe for the X server's display number";
    return nullptr;
  }
  std::unique_ptr<TrayDesktop> desktop(new TrayDesktop);
  // The server picks a free display number itself and writes it once it accepts clients.
  desktop->server_ = Spawn({server, "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24",
                            "-nolisten", "tcp"},
                           InheritedEnvironment(""), ready[1]);
  close(ready[1]);
  std::string number;
  char c = 0;
  while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (number.empty()) {
    why = "Xvfb did not start";
    return nullptr;
  }
  desktop->display_ = ":" + number;
  desktop->tray_host_ = Spawn({tray_host, "--edge", "bottom", "--align", "right", "--widthtype", "request",
                               "--height", "32"},
                              InheritedEnvironment(desktop->display_), -1);
  return desktop;
}

TrayDesktop::~TrayDesktop() {
  Stop(tray_host_);
  Stop(server_);
}

}  // namespace uikit::qt::testing

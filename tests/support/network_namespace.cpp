/*
 * Creates a Linux network namespace and removes it again, by running iproute2 commands through the
 * shell with their output thrown away. The constructor picks a name, adds the namespace and brings
 * its loopback up. Ip, WriteResolvConf and Run then act inside the namespace by that name. The
 * destructor deletes the namespace and its /etc/netns folder.
 */
#include "support/network_namespace.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {
namespace {

// Returns system()'s raw status, so only zero can be read as success.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace

// Root is checked first; a working `ip netns list` then shows that the tool is present.
bool NetworkNamespace::Available() { return geteuid() == 0 && Shell("ip netns list") == 0; }

NetworkNamespace::NetworkNamespace() {
  static std::atomic<int> count{0};
  // The process id keeps names apart across test processes, and the counter keeps them apart
  // within one process, e.g. "zeltest-4242-0" then "zeltest-4242-1".
  name_ = "zeltest-" + std::to_string(getpid()) + "-" + std::to_string(count++);
  if (Shell("ip netns add " + name_) != 0) throw std::runtime_error("cannot create network namespace " + name_);
  Ip("link set lo up");
}

NetworkNamespace::~NetworkNamespace() {
  Shell("ip netns delete " + name_);
  std::error_code ignored;
  // The error code is ignored because the folder exists only if WriteResolvConf ran.
  std::filesystem::remove_all("/etc/netns/" + name_, ignored);
}

bool NetworkNamespace::Ip(const std::string& arguments) const { return Shell("ip -n " + name_ + " " + arguments) == 0; }

void NetworkNamespace::WriteResolvConf(const std::string& content) const {
  std::filesystem::create_directories("/etc/netns/" + name_);
  std::ofstream("/etc/netns/" + name_ + "/resolv.conf") << content;
}

std::string NetworkNamespace::Run(const std::string& command, int* status) const {
  // popen hands the line to the shell, so shell syntax in `command` works inside the namespace.
  std::FILE* pipe = popen(("ip netns exec " + name_ + " " + command).c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buffer[4096];
  // Reads to end of file, so this returns only after the command has closed its output.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  int result = pclose(pipe);
  // A command ended by a signal reports -1 instead of an exit code.
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

}  // namespace testing_support

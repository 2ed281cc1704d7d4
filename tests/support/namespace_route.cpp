/*
 * Runs `ip` and shell commands inside a namespace, and Require turns each failure into a
 * runtime_error. Link, MakeRouter, AllowPingSockets and Nft are built from MustIp and MustRun.
 * DelayedEchoes turns off the kernel's echo replies and starts a responder in the background.
 * EnterNamespace and LeaveNamespace move the calling thread between network namespaces through
 * setns and a saved descriptor.
 */
#include "support/namespace_route.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {
namespace {

void Require(bool done, const std::string& what) {
  if (!done) throw std::runtime_error("namespace route: cannot " + what);
}

}  // namespace

void MustIp(const NetworkNamespace& ns, const std::string& arguments) {
  Require(ns.Ip(arguments), "ip -n " + ns.name() + " " + arguments);
}

void MustRun(const NetworkNamespace& ns, const std::string& command) {
  int status = -1;
  // Output is ignored. status starts at -1, so Require fails unless a zero exit status is stored.
  ns.Run(command, &status);
  Require(status == 0, "run " + command + " in " + ns.name());
}

void Link(const NetworkNamespace& a, const std::string& a_name, const std::string& a_address,
          const NetworkNamespace& b, const std::string& b_name, const std::string& b_address) {
  // One command creates the pair in `a` and moves the peer into `b`, so both ends exist before the
  // addresses are added.
  MustIp(a, "link add " + a_name + " type veth peer name " + b_name + " netns " + b.name());
  MustIp(a, "addr add " + a_address + "/24 dev " + a_name);
  MustIp(b, "addr add " + b_address + "/24 dev " + b_name);
  MustIp(a, "link set " + a_name + " up");
  MustIp(b, "link set " + b_name + " up");
}

void MakeRouter(const NetworkNamespace& ns) { MustRun(ns, "sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0"); }

void AllowPingSockets(const NetworkNamespace& ns) { MustRun(ns, "sysctl -qw net.ipv4.ping_group_range='0 2147483647'"); }

void Nft(const NetworkNamespace& ns, const std::string& ruleset) {
  // The ruleset passes through a temporary file named after the namespace. The file is removed
  // before the check, so a failed load leaves nothing behind.
  const std::string file = "/tmp/" + ns.name() + ".nft";
  std::ofstream(file) << ruleset;
  int status = -1;
  ns.Run("nft -f " + file, &status);
  std::filesystem::remove(file);
  Require(status == 0, "load nftables rules into " + ns.name());
}

DelayedEchoes::DelayedEchoes(const NetworkNamespace& ns, const std::string& responder, int delay_ms) {
  // With the kernel silent, only the responder answers echo requests.
  MustRun(ns, "sysctl -qw net.ipv4.icmp_echo_ignore_all=1");
  // `ip netns exec` execs the program, so $! is the responder itself. The output ends when
  // both the shell and the responder have closed it: after "ready" or when it gives up.
  std::string output = ns.Run(responder + " " + std::to_string(delay_ms) + " & echo pid $!");
  std::size_t at = output.find("pid ");
  // With no "pid " in the output, pid_ stays -1 and the start counts as failed.
  if (at != std::string::npos) pid_ = std::atoi(output.c_str() + at + 4);
  if (pid_ > 0 && output.find("ready\n") != std::string::npos) return;
  // A responder that started but never said "ready" is killed, so no stray process outlives the
  // throw.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  Require(false, "start " + responder + " in " + ns.name());
}

DelayedEchoes::~DelayedEchoes() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int EnterNamespace(const NetworkNamespace& ns) {
  // setns moves only the calling thread, so the thread's own namespace is saved, not the
  // process's.
  int saved = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  int target = ::open(("/var/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
  bool entered = saved >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) ::close(target);
  // The target descriptor is always closed. The saved one is closed here only on failure; on
  // success the caller owns it.
  if (!entered && saved >= 0) ::close(saved);
  Require(entered, "enter " + ns.name());
  return saved;
}

// Restores the saved namespace and then closes it. InNamespace calls this from a destructor, so it
// runs even when the work throws.
void LeaveNamespace(int saved) {
  ::setns(saved, CLONE_NEWNET);
  ::close(saved);
}

}  // namespace testing_support

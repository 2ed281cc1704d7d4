#include "support/namespace_chain.h"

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
  if (!done) throw std::runtime_error("namespace chain: cannot " + what);
}

void Link(const NetworkNamespace& a, const std::string& a_name, const std::string& a_address,
          const NetworkNamespace& b, const std::string& b_name, const std::string& b_address) {
  Require(a.Ip("link add " + a_name + " type veth peer name " + b_name + " netns " + b.name()), "add " + a_name);
  Require(a.Ip("addr add " + a_address + "/24 dev " + a_name), "address " + a_name);
  Require(b.Ip("addr add " + b_address + "/24 dev " + b_name), "address " + b_name);
  Require(a.Ip("link set " + a_name + " up"), "raise " + a_name);
  Require(b.Ip("link set " + b_name + " up"), "raise " + b_name);
}

void MakeRouter(const NetworkNamespace& ns) {
  int status = -1;
  ns.Run("sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0", &status);
  Require(status == 0, "make " + ns.name() + " a router");
}

thread_local int saved_namespace = -1;

}  // namespace

NamespaceChain::NamespaceChain(const std::string& first_net)
    : first_net_(first_net),
      client_(std::make_unique<NetworkNamespace>()),
      router1_(std::make_unique<NetworkNamespace>()),
      router2_(std::make_unique<NetworkNamespace>()),
      destination_(std::make_unique<NetworkNamespace>()) {
  Link(*client_, "c0", first_net + ".2", *router1_, "r1a", first_net + ".1");
  Link(*router1_, "r1b", "10.2.0.1", *router2_, "r2a", "10.2.0.2");
  Link(*router2_, "r2b", "203.0.113.1", *destination_, "d0", kDestination);
  Require(client_->Ip("route add default via " + first_net + ".1"), "route the client");
  Require(router1_->Ip("route add default via 10.2.0.2"), "route router1");
  Require(router2_->Ip("route add " + first_net + ".0/24 via 10.2.0.1"), "route router2");
  Require(destination_->Ip("route add default via 203.0.113.1"), "route the destination");
  MakeRouter(*router1_);
  MakeRouter(*router2_);
  int status = -1;
  client_->Run("sysctl -qw net.ipv4.ping_group_range='0 2147483647'", &status);
  Require(status == 0, "allow datagram ICMP sockets");
}

NamespaceChain::~NamespaceChain() {
  if (responder_pid_ > 0) ::kill(responder_pid_, SIGKILL);
}

void NamespaceChain::DelayEchoes(const std::string& responder, int delay_ms) {
  int status = -1;
  destination_->Run("sysctl -qw net.ipv4.icmp_echo_ignore_all=1", &status);
  Require(status == 0, "quiet the destination's own echo answers");
  // `ip netns exec` execs the program, so $! is the responder itself. The output ends when
  // both the shell and the responder have closed it: after "ready" or when it gives up.
  std::string output = destination_->Run(responder + " " + std::to_string(delay_ms) + " & echo pid $!");
  std::size_t at = output.find("pid ");
  if (at != std::string::npos) responder_pid_ = std::atoi(output.c_str() + at + 4);
  Require(responder_pid_ > 0 && output.find("ready\n") != std::string::npos, "start " + responder);
}

void NamespaceChain::Nft(const NetworkNamespace& ns, const std::string& ruleset) {
  const std::string file = "/tmp/" + ns.name() + ".nft";
  std::ofstream(file) << ruleset;
  int status = -1;
  ns.Run("nft -f " + file, &status);
  std::filesystem::remove(file);
  Require(status == 0, "load nftables rules into " + ns.name());
}

void NamespaceChain::EnterClient() const {
  saved_namespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  int target = ::open(("/var/run/netns/" + client_->name()).c_str(), O_RDONLY | O_CLOEXEC);
  bool entered = saved_namespace >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) ::close(target);
  Require(entered, "enter the client namespace");
}

void NamespaceChain::LeaveClient() const {
  ::setns(saved_namespace, CLONE_NEWNET);
  ::close(saved_namespace);
  saved_namespace = -1;
}

}  // namespace testing_support

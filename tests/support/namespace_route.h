#pragma once
// Pieces for routes of hops built from network namespaces: links between them, routers, packet
// filters, hosts that answer echo requests late, and work run inside one of them. A step that
// fails throws, so a fixture never hands a half-built route to its test.

#include <string>

#include "support/network_namespace.h"

namespace testing_support {

// `ip -n <ns> <arguments>`, or a shell command inside `ns`, that must succeed.
void MustIp(const NetworkNamespace& ns, const std::string& arguments);
void MustRun(const NetworkNamespace& ns, const std::string& command);

// A veth pair between `a` and `b`, each end with its /24 address, both up.
void Link(const NetworkNamespace& a, const std::string& a_name, const std::string& a_address,
          const NetworkNamespace& b, const std::string& b_name, const std::string& b_address);

// Forwards, and answers expired probes without rate limits (the kernel's default limits show
// as false loss at intermediate hops).
void MakeRouter(const NetworkNamespace& ns);

// Lets any group open datagram ICMP sockets in `ns`, as it must for the datagram echo mode.
void AllowPingSockets(const NetworkNamespace& ns);

// Loads an nftables ruleset into a namespace.
void Nft(const NetworkNamespace& ns, const std::string& ruleset);

// The echo requests `ns` receives for itself are answered `delay_ms` late: its kernel ignores
// them and the echo responder program (`responder`) answers instead. The constructor returns
// once the responder listens; the destructor stops it.
class DelayedEchoes {
 public:
  DelayedEchoes(const NetworkNamespace& ns, const std::string& responder, int delay_ms);
  ~DelayedEchoes();
  DelayedEchoes(const DelayedEchoes&) = delete;
  DelayedEchoes& operator=(const DelayedEchoes&) = delete;

 private:
  int pid_ = -1;
};

// Moves this thread into `ns`; the result gives LeaveNamespace the namespace to return to.
int EnterNamespace(const NetworkNamespace& ns);
void LeaveNamespace(int saved);

// Runs `work` on this thread inside `ns`; sockets and threads made there stay in it.
template <typename Work>
auto InNamespace(const NetworkNamespace& ns, Work work) {
  struct Leave {
    int saved;
    ~Leave() { LeaveNamespace(saved); }
  } leave{EnterNamespace(ns)};
  return work();
}

}  // namespace testing_support

#pragma once
// A route of real hops for the probe tests, built from network namespaces and removed again:
//
//   client 10.1.0.2 -- 10.1.0.1 router1 10.2.0.1 -- 10.2.0.2 router2 203.0.113.1 -- 203.0.113.2 destination
//
// The first two links are private (the campus), the last one looks public (the carrier). The
// routers answer expired probes without rate limits. `first_net` replaces 10.1.0 to give the
// client a public-looking first hop.

#include <memory>
#include <string>
#include <utility>

#include "support/namespace_route.h"
#include "support/network_namespace.h"

namespace testing_support {

class NamespaceChain {
 public:
  explicit NamespaceChain(const std::string& first_net = "10.1.0");
  NamespaceChain(const NamespaceChain&) = delete;
  NamespaceChain& operator=(const NamespaceChain&) = delete;

  const NetworkNamespace& client() const { return *client_; }
  const NetworkNamespace& router1() const { return *router1_; }
  const NetworkNamespace& router2() const { return *router2_; }
  const NetworkNamespace& destination() const { return *destination_; }

  std::string first_hop() const { return first_net_ + ".1"; }
  static constexpr const char* kSecondHop = "10.2.0.2";
  static constexpr const char* kDestination = "203.0.113.2";

  // Loads an nftables ruleset into a namespace.
  static void Nft(const NetworkNamespace& ns, const std::string& ruleset) { testing_support::Nft(ns, ruleset); }

  // The destination answers echo requests `delay_ms` late (see DelayedEchoes); the responder
  // stops with the chain.
  void DelayEchoes(const std::string& responder, int delay_ms);

  // Runs `work` on this thread inside the client namespace; sockets and threads made there
  // stay in it.
  template <typename Work>
  auto InClient(Work work) const {
    return InNamespace(*client_, std::move(work));
  }

 private:
  std::string first_net_;
  std::unique_ptr<NetworkNamespace> client_, router1_, router2_, destination_;
  std::unique_ptr<DelayedEchoes> responder_;  // stopped before the namespaces go
};

}  // namespace testing_support

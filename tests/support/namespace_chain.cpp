/*
 * Builds the four-namespace chain: client, two routers and destination, joined by veth links.
 * Routes carry probes out and replies back, both routers forward, and the client may open datagram
 * ping sockets.
 */
#include "support/namespace_chain.h"

namespace testing_support {

NamespaceChain::NamespaceChain(const std::string& first_net)
    : first_net_(first_net),
      client_(std::make_unique<NetworkNamespace>()),
      router1_(std::make_unique<NetworkNamespace>()),
      router2_(std::make_unique<NetworkNamespace>()),
      destination_(std::make_unique<NetworkNamespace>()) {
  Link(*client_, "c0", first_net + ".2", *router1_, "r1a", first_net + ".1");
  Link(*router1_, "r1b", "10.2.0.1", *router2_, "r2a", "10.2.0.2");
  Link(*router2_, "r2b", "203.0.113.1", *destination_, "d0", kDestination);
  MustIp(*client_, "route add default via " + first_net + ".1");
  MustIp(*router1_, "route add default via 10.2.0.2");
  MustIp(*router2_, "route add " + first_net + ".0/24 via 10.2.0.1");
  MustIp(*destination_, "route add default via 203.0.113.1");
  MakeRouter(*router1_);
  MakeRouter(*router2_);
  AllowPingSockets(*client_);
}

void NamespaceChain::DelayEchoes(const std::string& responder, int delay_ms) {
  // Replaces any earlier responder. The old one's process is killed only after the new one reports
  // ready.
  responder_ = std::make_unique<DelayedEchoes>(*destination_, responder, delay_ms);
}

}  // namespace testing_support

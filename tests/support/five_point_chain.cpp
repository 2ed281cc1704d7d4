/*
 * Builds the five-node chain. Each node is a fresh namespace, and neighbours share a veth link on
 * their own /24. Each node gets the routes that carry traffic both ways, the three middle nodes
 * forward, and the PC may open datagram ping sockets. DelayEchoes keeps every responder it starts,
 * so each one lives until the chain is destroyed.
 */
#include "support/five_point_chain.h"

namespace testing_support {

FivePointChain::FivePointChain() {
  // Every namespace must exist before Link names it as a peer.
  for (auto& node : nodes_) node = std::make_unique<NetworkNamespace>();
  const NetworkNamespace& pc = node(Node::kPc);
  const NetworkNamespace& gateway = node(Node::kGateway);
  const NetworkNamespace& exit = node(Node::kCampusExit);
  const NetworkNamespace& edge = node(Node::kCarrierEdge);
  const NetworkNamespace& destination = node(Node::kDestination);
  Link(pc, "pc0", "10.1.0.2", gateway, "gw0", "10.1.0.1");
  Link(gateway, "gw1", "10.2.0.1", exit, "ex0", "10.2.0.2");
  Link(exit, "ex1", "198.51.100.1", edge, "ce0", "198.51.100.2");
  Link(edge, "ce1", "203.0.113.1", destination, "d0", "203.0.113.2");
  MustIp(pc, "route add default via 10.1.0.1");
  MustIp(gateway, "route add default via 10.2.0.2");
  MustIp(exit, "route add default via 198.51.100.2");
  MustIp(exit, "route add 10.1.0.0/24 via 10.2.0.1");
  // One /8 route sends replies for both 10.1 and 10.2 addresses back through the exit.
  MustIp(edge, "route add 10.0.0.0/8 via 198.51.100.1");
  MustIp(destination, "route add default via 203.0.113.1");
  MakeRouter(gateway);
  MakeRouter(exit);
  MakeRouter(edge);
  AllowPingSockets(pc);
}

void FivePointChain::DelayEchoes(Node node, const std::string& responder, int delay_ms) {
  responders_.push_back(std::make_unique<DelayedEchoes>(this->node(node), responder, delay_ms));
}

}  // namespace testing_support

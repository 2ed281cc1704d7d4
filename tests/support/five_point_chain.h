#pragma once
// The route a segment test measures, with a node for each point it names, built from network
// namespaces and removed again:
//
//   PC 10.1.0.2 -- 10.1.0.1 campus gateway 10.2.0.1 -- 10.2.0.2 campus exit 198.51.100.1 --
//   198.51.100.2 carrier edge 203.0.113.1 -- 203.0.113.2 destination
//
// The carrier edge stands in for the carrier's resolver. A test injects a fault at any node: a
// packet filter, or echo answers that come late.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/namespace_route.h"
#include "support/network_namespace.h"

namespace testing_support {

class FivePointChain {
 public:
  enum class Node { kPc, kGateway, kCampusExit, kCarrierEdge, kDestination };

  // The address the PC measures each node at, by Node (the PC's own first).
  static constexpr std::array<const char*, 5> kAddress = {"10.1.0.2", "10.1.0.1", "10.2.0.2", "198.51.100.2",
                                                          "203.0.113.2"};
  static constexpr const char* Address(Node node) { return kAddress[static_cast<std::size_t>(node)]; }

  FivePointChain();
  FivePointChain(const FivePointChain&) = delete;
  FivePointChain& operator=(const FivePointChain&) = delete;

  const NetworkNamespace& node(Node node) const { return *nodes_[static_cast<std::size_t>(node)]; }

  // Loads an nftables ruleset into a node.
  void Nft(Node node, const std::string& ruleset) const { testing_support::Nft(this->node(node), ruleset); }

  // The node answers echo requests for itself `delay_ms` late (see DelayedEchoes); any number
  // of nodes may; the responders stop with the chain.
  void DelayEchoes(Node node, const std::string& responder, int delay_ms);

  // Runs `work` on this thread inside the PC's namespace; sockets and threads made there stay
  // in it.
  template <typename Work>
  auto InPc(Work work) const {
    return InNamespace(node(Node::kPc), std::move(work));
  }

 private:
  std::array<std::unique_ptr<NetworkNamespace>, 5> nodes_;
  std::vector<std::unique_ptr<DelayedEchoes>> responders_;  // stopped before the namespaces go
};

}  // namespace testing_support

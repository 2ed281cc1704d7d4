// The adapter readers: /sys/class/net, /proc/net/route, the resolver configuration and the
// DHCP lease files, laid out under a scratch root from the input (see scratch_tree.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "scratch_tree.h"
#include "util/adapters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The scratch tree is kept across inputs, and LayOut rebuilds its files from each input.
  static fuzz::ScratchTree tree;
  tree.LayOut(fuzz::AsText(data, size));
  // The addresses are fixed and only the files vary, so failures come from the file readers.
  const std::vector<util::Ipv4Address> addresses = {{"eth0", "10.0.0.2", "255.255.255.0", ""},
                                                    {"ppp0", "10.64.0.9", "255.255.255.255", "10.64.0.1"}};
  const std::vector<util::AdapterInfo> adapters = util::ReadAdapters(tree.root(), addresses);
  for (const util::AdapterInfo& adapter : adapters) {
    FUZZ_CHECK(adapter.gateway != "0.0.0.0");
    for (const std::string& server : adapter.dns_servers) FUZZ_CHECK(!server.empty() && server.front() != '0');
    // A hardware address is either empty or in the 17-character form aa:bb:cc:dd:ee:ff.
    FUZZ_CHECK(adapter.hardware_address.empty() || adapter.hardware_address.size() == 17);
    const std::uint32_t type = adapter.interface_type;
    FUZZ_CHECK(type == 0 || type == 6 || type == 23 || type == 71);
  }
  const std::string identity = util::HardwareAddressText(adapters);
  // The results are discarded, because these calls only need to run on the fuzzed adapters.
  util::IsNetworkAlive(adapters);
  util::NetworkConnected(adapters, tree.root());
  return 0;
}

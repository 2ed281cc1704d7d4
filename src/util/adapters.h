#pragma once
// The PC's network adapters as the client reasons about them. On Linux an adapter is every
// interface but loopback, in ifindex order, merged from
//   /sys/class/net/<name>/...      index, hardware address, kind, state, byte counters, driver
//   /proc/net/route                 gateway and metric of the interface's default route
//   resolver configuration          DNS servers (the system's, given to every adapter)
//   DHCP lease files                the DHCP server, when a lease file names it
//   getifaddrs                      first IPv4 address and mask, point-to-point peer
// Every file is read under a root folder so tests can point it at a fixture tree.
//
// Only Ethernet (6), PPP (23) and IEEE 802.11 (71) adapters get state, kind, DNS and metric;
// any other kind is listed with up false and type 0, as the client has always shown them.

#include <cstdint>
#include <string>
#include <vector>

namespace util {

struct AdapterInfo {
  std::uint32_t index = 0;
  std::string adapter_name;
  std::string friendly_name;
  std::string description;  // the driver behind the interface, if any
  bool up = false;
  std::string hardware_address;  // "52-54-00-12-34-56"; empty without one
  std::string ipv4_address;
  std::string ipv4_mask;
  std::vector<std::string> dns_servers;  // none starting with 0
  std::string gateway;                   // never "0.0.0.0"
  std::string dhcp_server;
  std::uint32_t received_bytes = 0;  // wrap at 2^32
  std::uint32_t sent_bytes = 0;
  std::uint32_t interface_type = 0;  // 6 Ethernet, 23 PPP, 71 IEEE 802.11, else 0
  std::uint32_t ipv4_metric = 0;
  bool has_device = false;  // a device stands behind it (not a bridge, veth, tun, ...)
};

// IPv4 facts of one interface, which no file under the root gives.
struct Ipv4Address {
  std::string interface;
  std::string address;
  std::string mask;
  std::string peer;  // the far end of a point-to-point link
};

std::vector<Ipv4Address> SystemIpv4Addresses();

// Merges the files under `root` with the given addresses.
std::vector<AdapterInfo> ReadAdapters(const std::string& root, const std::vector<Ipv4Address>& addresses);

// The adapters of this machine.
std::vector<AdapterInfo> ListAdapters();

// The client's identity towards the server: the first Ethernet or Wi-Fi adapter with a device
// behind it, a non-zero address and a description free of "VMware".
std::string HardwareAddressText(const std::vector<AdapterInfo>& adapters);
std::string HardwareAddressText();

// An up adapter with an IPv4 address: the PC is on some network, even one without a way out.
bool IsNetworkAlive(const std::vector<AdapterInfo>& adapters);
bool IsNetworkAlive();

// An up adapter with an IPv4 address, and a default route.
bool NetworkConnected(const std::vector<AdapterInfo>& adapters, const std::string& root);
bool NetworkConnected();

}  // namespace util

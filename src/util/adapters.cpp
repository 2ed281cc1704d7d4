/*
 * Gathers per-interface network facts from files under a root folder ("/" for the running system).
 * It joins the sysfs interface folders with IPv4 default routes, DNS servers, DHCP leases and the
 * addresses getifaddrs reports into AdapterInfo records sorted by index. The readers treat a
 * missing or malformed file as an absent fact (empty text, zero or no entry). HardwareAddressText,
 * IsNetworkAlive and NetworkConnected derive answers from such a list, and their argument-free
 * overloads build it from the live system first.
 */
#include "util/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace util {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kArpEther = 1;
constexpr unsigned kArpPpp = 512;
constexpr unsigned kArpLoopback = 772;

// A file that cannot be opened gives an empty string. Trailing newlines and spaces are trimmed, so
// "up\n" reads as "up".
std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  std::string content = text.str();
  while (!content.empty() && (content.back() == '\n' || content.back() == ' ')) content.pop_back();
  return content;
}

// Empty or unparseable text gives 0, so a missing file reads as 0. With base 16 a "0x" prefix is
// accepted, so flags "0x1003" give 4099.
unsigned long long ReadNumber(const fs::path& path, int base = 10) {
  std::string text = ReadText(path);
  if (text.empty()) return 0;
  try {
    return std::stoull(text, nullptr, base);
  } catch (const std::exception&) {
    return 0;
  }
}

std::string DottedFromRouteHex(const std::string& hex) {
  // stoul throws on text that is not hex; ReadDefaultRoutes catches this and drops the row.
  in_addr address{static_cast<in_addr_t>(std::stoul(hex, nullptr, 16))};  // already network order
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

struct DefaultRoute {
  std::string gateway;  // "0.0.0.0" when the route has none
  std::uint32_t metric = 0;
};

// The first default route of each interface, in table order.
std::vector<std::pair<std::string, DefaultRoute>> ReadDefaultRoutes(const std::string& root) {
  std::vector<std::pair<std::string, DefaultRoute>> routes;
  std::ifstream table(fs::path(root) / "proc/net/route");
  std::string line;
  std::getline(table, line);  // column heads
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    if (destination != "00000000" || mask != "00000000") continue;
    // Only the first default route of an interface is kept, whatever the metrics of later ones. A
    // row dropped by the catch below does not count as that first route.
    bool known = std::any_of(routes.begin(), routes.end(), [&](const auto& route) { return route.first == iface; });
    if (known) continue;
    try {
      routes.emplace_back(iface, DefaultRoute{DottedFromRouteHex(gateway), static_cast<std::uint32_t>(std::stoul(metric))});
    } catch (const std::exception&) {
    }
  }
  return routes;
}

std::vector<std::string> ReadNameservers(const fs::path& file) {
  std::vector<std::string> servers;
  std::ifstream conf(file);
  // Only IPv4 nameserver lines count: an IPv6 server fails inet_pton, and a commented-out line has
  // another key.
  for (std::string line; std::getline(conf, line);) {
    std::istringstream fields(line);
    std::string key, value;
    fields >> key >> value;
    in_addr address{};
    if (key != "nameserver" || inet_pton(AF_INET, value.c_str(), &address) != 1) continue;
    if (value.front() == '0') continue;  // 0.x.x.x is no server
    servers.push_back(value);
  }
  return servers;
}

// Behind systemd-resolved's local stub, the servers really asked are in its own file.
std::vector<std::string> ReadDnsServers(const std::string& root) {
  std::vector<std::string> servers = ReadNameservers(fs::path(root) / "etc/resolv.conf");
  const fs::path upstream = fs::path(root) / "run/systemd/resolve/resolv.conf";
  // The list is swapped only when it is exactly the one stub address. If the upstream file is
  // missing, the stub itself is returned.
  if (servers == std::vector<std::string>{"127.0.0.53"} && fs::exists(upstream)) return ReadNameservers(upstream);
  return servers;
}

// A lease of systemd-networkd (by index) or of NetworkManager's own client (by name).
std::string ReadDhcpServer(const std::string& root, std::uint32_t index, const std::string& name) {
  // The index-named lease is tried first, then each file in the second folder whose name ends in
  // "-<interface>.lease". A missing folder only sets `error` and adds no files.
  std::vector<fs::path> leases = {fs::path(root) / "run/systemd/netif/leases" / std::to_string(index)};
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(root) / "var/lib/NetworkManager", error)) {
    if (entry.path().filename().string().ends_with("-" + name + ".lease")) leases.push_back(entry.path());
  }
  for (const fs::path& lease : leases) {
    std::ifstream file(lease);
    for (std::string line; std::getline(file, line);) {
      // The first SERVER_ADDRESS line in the first file that holds one wins. 15 is the length of
      // "SERVER_ADDRESS=", so the rest of the line is returned unchanged.
      if (line.starts_with("SERVER_ADDRESS=")) return line.substr(15);
    }
  }
  return {};
}

std::string HardwareAddress(const fs::path& interface) {
  std::string text = ReadText(interface / "address");
  // Only six two-digit pairs joined by colons (17 characters) are accepted; any other length gives
  // empty. For example, "aa:bb:cc:dd:ee:ff" becomes "AA-BB-CC-DD-EE-FF".
  if (text.size() != 17) return {};
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c == ':' ? '-' : static_cast<char>(std::toupper(c)); });
  return text;
}

std::string Driver(const fs::path& interface) {
  std::ifstream uevent(interface / "device/uevent");
  for (std::string line; std::getline(uevent, line);) {
    // 7 is the length of "DRIVER=".
    if (line.starts_with("DRIVER=")) return line.substr(7);
  }
  return {};
}

std::uint32_t InterfaceType(const fs::path& interface) {
  // Ethernet-type interfaces are split by whether a wireless folder exists. Every other type gives
  // 0, and ReadAdapters then leaves the up state, DNS servers, friendly name and metric unset.
  switch (ReadNumber(interface / "type")) {
    case kArpEther:
      return fs::exists(interface / "wireless") || fs::exists(interface / "phy80211") ? 71 : 6;
    case kArpPpp:
      return 23;
    default:
      return 0;
  }
}

// Up as the client means it: administratively up and passing traffic. PPP and tunnels report
// their state as "unknown" and are judged by the running flag.
bool IsUp(const fs::path& interface) {
  unsigned long long flags = ReadNumber(interface / "flags", 16);
  std::string state = ReadText(interface / "operstate");
  // A down interface is never up, whatever operstate says. For example, flags 0x1043 with
  // operstate "unknown" count as up because both IFF_UP and IFF_RUNNING are set.
  if (!(flags & IFF_UP)) return false;
  return state == "up" || (state == "unknown" && (flags & IFF_RUNNING));
}

}  // namespace

// One record is returned per IPv4 address, so an interface with two addresses appears twice and
// one with none does not appear at all. A failed getifaddrs gives an empty list, and the peer is
// filled only for point-to-point links.
std::vector<Ipv4Address> SystemIpv4Addresses() {
  std::vector<Ipv4Address> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  auto dotted = [](const sockaddr* address) -> std::string {
    if (address == nullptr || address->sa_family != AF_INET) return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    return text;
  };
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    bool point_to_point = entry->ifa_flags & IFF_POINTOPOINT;
    addresses.push_back(Ipv4Address{entry->ifa_name, dotted(entry->ifa_addr), dotted(entry->ifa_netmask),
                                    point_to_point ? dotted(entry->ifa_dstaddr) : std::string()});
  }
  freeifaddrs(list);
  return addresses;
}

std::vector<AdapterInfo> ReadAdapters(const std::string& root, const std::vector<Ipv4Address>& addresses) {
  std::vector<AdapterInfo> adapters;
  const auto routes = ReadDefaultRoutes(root);
  const auto dns_servers = ReadDnsServers(root);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(root) / "sys/class/net", error)) {
    const fs::path interface = entry.path();
    // Loopback entries and folder entries without an ifindex file are skipped. Addresses, routes
    // and leases are then matched to the interface by its folder name or index.
    if (ReadNumber(interface / "type") == kArpLoopback || !fs::exists(interface / "ifindex")) continue;
    AdapterInfo adapter;
    adapter.index = static_cast<std::uint32_t>(ReadNumber(interface / "ifindex"));
    adapter.adapter_name = interface.filename().string();
    adapter.description = Driver(interface);
    adapter.has_device = fs::exists(interface / "device");
    adapter.hardware_address = HardwareAddress(interface);
    adapter.received_bytes = static_cast<std::uint32_t>(ReadNumber(interface / "statistics/rx_bytes"));
    adapter.sent_bytes = static_cast<std::uint32_t>(ReadNumber(interface / "statistics/tx_bytes"));
    adapter.dhcp_server = ReadDhcpServer(root, adapter.index, adapter.adapter_name);

    // Only the first address listed for the interface is used.
    auto address = std::find_if(addresses.begin(), addresses.end(),
                                [&](const Ipv4Address& a) { return a.interface == adapter.adapter_name; });
    if (address != addresses.end()) {
      adapter.ipv4_address = address->address;
      adapter.ipv4_mask = address->mask;
    }
    auto route = std::find_if(routes.begin(), routes.end(), [&](const auto& r) { return r.first == adapter.adapter_name; });
    if (route != routes.end()) {
      adapter.gateway = route->second.gateway;
      // A point-to-point link routes through its peer without naming it.
      if (adapter.gateway == "0.0.0.0" && address != addresses.end()) adapter.gateway = address->peer;
    }
    // A gateway that is still unnamed is cleared, so the field ends as either an address or empty.
    if (adapter.gateway == "0.0.0.0") adapter.gateway.clear();

    adapter.interface_type = InterfaceType(interface);
    if (adapter.interface_type != 0) {
      adapter.friendly_name = adapter.adapter_name;
      adapter.up = IsUp(interface);
      adapter.dns_servers = dns_servers;
      if (route != routes.end()) adapter.ipv4_metric = route->second.metric;
    }
    adapters.push_back(std::move(adapter));
  }
  // Directory order is not fixed, so the list is sorted by index; HardwareAddressText's "first"
  // follows this order.
  std::sort(adapters.begin(), adapters.end(), [](const AdapterInfo& a, const AdapterInfo& b) { return a.index < b.index; });
  return adapters;
}

std::vector<AdapterInfo> ListAdapters() { return ReadAdapters("/", SystemIpv4Addresses()); }

std::string HardwareAddressText(const std::vector<AdapterInfo>& adapters) {
  for (const AdapterInfo& adapter : adapters) {
    // Only the two Ethernet-type codes from InterfaceType qualify. An all-zero address, a missing
    // device folder or a driver text containing the excluded word rules an adapter out, and the
    // first remaining adapter by index wins.
    bool kind = adapter.interface_type == 6 || adapter.interface_type == 71;
    bool named = !adapter.hardware_address.empty() && adapter.hardware_address != "00-00-00-00-00-00";
    if (kind && named && adapter.has_device && adapter.description.find("VMware") == std::string::npos) {
      return adapter.hardware_address;
    }
  }
  return {};
}

std::string HardwareAddressText() { return HardwareAddressText(ListAdapters()); }

bool IsNetworkAlive(const std::vector<AdapterInfo>& adapters) {
  return std::any_of(adapters.begin(), adapters.end(),
                     [](const AdapterInfo& adapter) { return adapter.up && !adapter.ipv4_address.empty(); });
}

bool IsNetworkAlive() { return IsNetworkAlive(ListAdapters()); }

bool NetworkConnected(const std::vector<AdapterInfo>& adapters, const std::string& root) {
  // Beyond an alive adapter, this also needs at least one default route, on any interface, in the
  // table under `root`.
  return IsNetworkAlive(adapters) && !ReadDefaultRoutes(root).empty();
}

bool NetworkConnected() { return NetworkConnected(ListAdapters(), "/"); }

}  // namespace util

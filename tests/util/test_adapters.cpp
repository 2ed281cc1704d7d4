/*
 * Tests the adapter reader. ReadAdapters builds one AdapterInfo per network interface from a
 * machine's system files, kept under a fixture folder per machine, together with a separately
 * given list of IPv4 addresses. HardwareAddressText, NetworkConnected and IsNetworkAlive derive
 * their answers from that list; the latter two also use the fixture folder for routes. Each test
 * picks a fixture machine and checks the fields read, the order of the adapters and the derived
 * answers.
 */
#include "util/adapters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace util {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ZEL_FIXTURES is the fixture root given to the test; each machine is one folder below it.
std::string Fixture(const std::string& machine) { return std::string(ZEL_FIXTURES) + "/" + machine; }

// Reduces the adapters to their names, so ElementsAre can check both which adapters appear and in
// what order.
std::vector<std::string> Names(const std::vector<AdapterInfo>& adapters) {
  std::vector<std::string> names;
  for (const AdapterInfo& adapter : adapters) names.push_back(adapter.adapter_name);
  return names;
}

TEST(ReadAdapters, WiredPcWithGatewayDnsAndLease) {
  // The IPv4 addresses come from this list rather than from the fixture files, so each test
  // chooses which interface holds one.
  auto adapters = ReadAdapters(Fixture("wired"), {{"enp3s0", "192.168.1.20", "255.255.255.0", ""}});
  ASSERT_THAT(Names(adapters), ElementsAre("enp3s0", "wlp2s0"));  // loopback is no adapter

  const AdapterInfo& wired = adapters[0];
  EXPECT_EQ(wired.index, 2u);
  EXPECT_EQ(wired.friendly_name, "enp3s0");
  EXPECT_EQ(wired.description, "e1000e");
  EXPECT_TRUE(wired.up);
  EXPECT_TRUE(wired.has_device);
  EXPECT_EQ(wired.hardware_address, "52-54-00-12-34-56");
  EXPECT_EQ(wired.ipv4_address, "192.168.1.20");
  EXPECT_EQ(wired.ipv4_mask, "255.255.255.0");
  EXPECT_THAT(wired.dns_servers, ElementsAre("192.168.1.1", "198.51.100.53"));  // 0.1.2.3 and ::1 left out
  EXPECT_EQ(wired.gateway, "192.168.1.1");  // the first default route, not the backup one
  EXPECT_EQ(wired.ipv4_metric, 100u);
  EXPECT_EQ(wired.dhcp_server, "192.168.1.1");
  // 5000000000 − 4294967296 = 705032704: the byte counters keep only the low 32 bits.
  EXPECT_EQ(wired.received_bytes, 705032704u);  // 5000000000 wrapped at 2^32
  EXPECT_EQ(wired.sent_bytes, 1234u);
  EXPECT_EQ(wired.interface_type, 6u);

  const AdapterInfo& wifi = adapters[1];
  EXPECT_EQ(wifi.interface_type, 71u);
  EXPECT_FALSE(wifi.up);
  EXPECT_EQ(wifi.gateway, "");
  EXPECT_EQ(wifi.ipv4_address, "");

  // The address of the physical wired adapter, with bytes joined by dashes in upper case.
  EXPECT_EQ(HardwareAddressText(adapters), "52-54-00-12-34-56");
  EXPECT_TRUE(NetworkConnected(adapters, Fixture("wired")));
}

TEST(ReadAdapters, BridgeAndVethBeforeTheNicDoNotIdentifyThePc) {
  auto adapters = ReadAdapters(Fixture("bridge_first"), {});
  ASSERT_THAT(Names(adapters), ElementsAre("br0", "veth1a2b", "eno1"));
  EXPECT_EQ(adapters[0].hardware_address, "02-42-AC-11-00-01");
  // br0 has no device behind it, which is why its address does not identify the PC.
  EXPECT_FALSE(adapters[0].has_device);
  // The address comes from eno1, the third adapter, past the bridge and the veth listed before it.
  EXPECT_EQ(HardwareAddressText(adapters), "3C-EC-EF-00-00-04");
  // The resolver's upstream servers, not its local stub.
  EXPECT_THAT(adapters[2].dns_servers, ElementsAre("10.0.0.53", "10.0.1.53"));
  EXPECT_EQ(adapters[2].gateway, "10.0.0.1");
  // Routes and DNS servers are present, but no IPv4 address was given, so the PC counts as not
  // connected.
  EXPECT_FALSE(NetworkConnected(adapters, Fixture("bridge_first")));  // no IPv4 address anywhere
}

TEST(ReadAdapters, PppOnlyPcIsListedWithoutHardwareAddress) {
  auto adapters = ReadAdapters(Fixture("ppp_only"), {{"ppp0", "10.64.1.2", "255.255.255.255", "10.64.64.64"}});
  ASSERT_THAT(Names(adapters), ElementsAre("ppp0"));
  const AdapterInfo& ppp = adapters[0];
  EXPECT_EQ(ppp.interface_type, 23u);
  EXPECT_TRUE(ppp.up);  // state "unknown", but up and running
  EXPECT_EQ(ppp.hardware_address, "");
  EXPECT_THAT(ppp.dns_servers, ElementsAre("203.0.113.53"));
  EXPECT_EQ(ppp.gateway, "10.64.64.64");  // the peer its default route goes through
  // No adapter has a hardware address, so the text is empty rather than made up.
  EXPECT_EQ(HardwareAddressText(adapters), "");
  EXPECT_TRUE(NetworkConnected(adapters, Fixture("ppp_only")));
}

TEST(ReadAdapters, OddInterfaces) {
  auto adapters = ReadAdapters(Fixture("odd"), {{"eth0", "192.0.2.9", "255.255.255.0", ""},
                                                {"wlan0", "192.168.0.7", "255.255.255.0", ""},
                                                {"tun0", "172.16.0.2", "255.255.255.255", "172.16.0.1"}});
  // The order follows the interface index, not the name or the order of the address list.
  ASSERT_THAT(Names(adapters), ElementsAre("eth0", "enp9s0", "wlan0", "tun0"));  // by index

  EXPECT_EQ(adapters[0].gateway, "");  // a default route without gateway: none
  EXPECT_THAT(adapters[0].dns_servers, IsEmpty());  // 0.0.0.0 is no server

  // An interface whose fixture lacks counters and an address is still listed, with zero bytes and
  // empty text.
  const AdapterInfo& missing = adapters[1];  // no counters, no address, down
  EXPECT_EQ(missing.received_bytes, 0u);
  EXPECT_EQ(missing.ipv4_address, "");
  EXPECT_FALSE(missing.up);
  EXPECT_EQ(missing.interface_type, 6u);

  EXPECT_EQ(adapters[2].gateway, "192.168.0.1");
  EXPECT_EQ(adapters[2].ipv4_metric, 20u);

  // The address and counters are still read for an interface of an unknown kind, while its kind,
  // state, name and DNS servers stay empty.
  const AdapterInfo& tunnel = adapters[3];  // a kind the client does not know
  EXPECT_EQ(tunnel.interface_type, 0u);
  EXPECT_FALSE(tunnel.up);
  EXPECT_EQ(tunnel.friendly_name, "");
  EXPECT_THAT(tunnel.dns_servers, IsEmpty());
  EXPECT_EQ(tunnel.ipv4_address, "172.16.0.2");
  EXPECT_EQ(tunnel.received_bytes, 3u);

  // eth0's address is all zeros and wlan0's driver is a VMware one: the down NIC names the PC.
  EXPECT_EQ(HardwareAddressText(adapters), "52-54-00-99-99-99");
}

TEST(ReadAdapters, NoSystemFilesGiveNoAdapters) {
  // Addresses alone create no adapters: without system files the list is empty, whatever addresses
  // are given.
  auto adapters = ReadAdapters(Fixture("absent"), {{"eth0", "192.0.2.9", "255.255.255.0", ""}});
  EXPECT_THAT(adapters, IsEmpty());
  EXPECT_EQ(HardwareAddressText(adapters), "");
  EXPECT_FALSE(NetworkConnected(adapters, Fixture("absent")));
}

// IsNetworkAlive needs an up adapter of a known kind that holds an address. NetworkConnected also
// needs a route out of the local subnet, so "no_route" is alive but not connected.
TEST(IsNetworkAlive, AnUpAdapterWithAnAddressWhetherOrNotARouteLeadsOut) {
  struct Case {
    const char* machine;
    std::vector<Ipv4Address> addresses;
    bool alive, connected;
  };
  const Case cases[] = {
      {"wired", {{"enp3s0", "192.168.1.20", "255.255.255.0", ""}}, true, true},
      {"wired", {}, false, false},                                                 // up, but no address
      {"wired", {{"wlp2s0", "192.168.1.21", "255.255.255.0", ""}}, false, false},  // address on a down adapter
      {"no_route", {{"enp1s0", "192.168.16.5", "255.255.255.0", ""}}, true, false},  // only the local subnet
      {"no_route", {}, false, false},
      {"odd", {{"tun0", "172.16.0.2", "255.255.255.255", "172.16.0.1"}}, false, false},  // a kind the client skips
      {"absent", {{"eth0", "192.0.2.9", "255.255.255.0", ""}}, false, false},
  };
  for (const Case& c : cases) {
    auto adapters = ReadAdapters(Fixture(c.machine), c.addresses);
    // Names the machine and the first interface given an address, so a failing row can be found in
    // the output.
    std::string what = std::string(c.machine) + ", address on " + (c.addresses.empty() ? "none" : c.addresses[0].interface);
    EXPECT_EQ(IsNetworkAlive(adapters), c.alive) << what;
    EXPECT_EQ(NetworkConnected(adapters, Fixture(c.machine)), c.connected) << what;
  }
}

}  // namespace
}  // namespace util

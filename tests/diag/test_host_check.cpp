/*
 * Checks how host facts become a score and advice, how the active adapter is chosen from a list,
 * and how facts are read from fixture machine directories. The score table's rows sit on the edges
 * of each band, so a moved threshold shows up as one failing row.
 */
#include "diag/host_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace diag {
namespace {

using namespace std::chrono_literals;

std::string Fixture(const std::string& machine) { return std::string(ZEL_FIXTURES) + "/" + machine; }

// As the rows fix it: no DNS costs 30 and overload 20, counted once even when CPU and memory are
// both over 70; Wi-Fi above 90 costs 7 with no advice, 76 to 90 costs 12, 61 to 75 costs 16, 60
// and below or unknown 25; advice joins in the order DNS, overload, Wi-Fi. So everything wrong
// gives 100-30-20-25 = 25, and no gateway gives 0 with only its own advice whatever else holds.
TEST(ScoreHost, EveryRowOfTheTable) {
  const std::string dns = kAdviceNoDns, load = kAdviceOverload, wifi = kAdviceWeakWifi, gateway = kAdviceNoGateway;
  struct Case {
    const char* what;
    HostFindings findings;
    int score;
    std::string advice;
  };
  // Fields in order: adapter count, wireless, gateway, DNS, CPU, memory, signal; -1 is the signal
  // of a wired PC.
  auto wired = [](int cpu, int memory, std::string dns_text = "192.168.1.1") {
    return HostFindings{1, false, "192.168.1.1", dns_text, cpu, memory, -1};
  };
  auto wireless = [](int signal) { return HostFindings{1, true, "192.168.1.1", "192.168.1.1", 10, 50, signal}; };
  const Case cases[] = {
      {"healthy wired PC", wired(10, 50), 100, ""},
      {"memory 71", wired(10, 71), 80, load},
      {"memory exactly 70", wired(10, 70), 100, ""},
      {"cpu 71", wired(71, 10), 80, load},
      {"no DNS", wired(10, 50, ""), 70, dns},
      {"no DNS and overload", wired(95, 50, ""), 50, dns + load},
      {"Wi-Fi 91", wireless(91), 93, ""},
      {"Wi-Fi 90", wireless(90), 88, wifi},
      {"Wi-Fi 76", wireless(76), 88, wifi},
      {"Wi-Fi 75", wireless(75), 84, wifi},
      {"Wi-Fi 61", wireless(61), 84, wifi},
      {"Wi-Fi 60", wireless(60), 75, wifi},
      {"Wi-Fi unknown", wireless(-1), 75, wifi},
      {"everything wrong", HostFindings{1, true, "192.168.1.1", "", 99, 99, 10}, 25, dns + load + wifi},
      {"no gateway", HostFindings{1, true, "", "", 99, 99, 10}, 0, gateway},
      {"no gateway, healthy otherwise", HostFindings{1, false, "", "192.168.1.1", 10, 50, -1}, 0, gateway},
      {"no adapter", HostFindings{}, 0, gateway},
  };
  for (const Case& c : cases) {
    HostVerdict verdict = ScoreHost(c.findings);
    EXPECT_EQ(verdict.score, c.score) << c.what;
    EXPECT_EQ(verdict.advice, c.advice) << c.what;
  }
}

util::AdapterInfo Adapter(bool up, std::string gateway, std::vector<std::string> dns, std::uint32_t type = 6,
                          std::uint32_t metric = 0) {
  util::AdapterInfo adapter;
  adapter.up = up;
  adapter.gateway = std::move(gateway);
  adapter.dns_servers = std::move(dns);
  adapter.interface_type = type;
  adapter.ipv4_metric = metric;
  return adapter;
}

// The gateway comes from the last adapter that is up and has a gateway, here the second; DNS from
// the only one here that is up with both a gateway and a server, the first, since the fourth has
// no gateway. The debug log lists every adapter by position, metric and gateway, down or not, with
// CRLF line ends.
TEST(ActiveAdapter, TheLastUpAdapterWithAGatewayDecides) {
  std::vector<util::AdapterInfo> adapters = {
      Adapter(true, "192.168.1.1", {"192.168.1.53"}, 6, 100),
      Adapter(true, "10.0.0.1", {}, 71, 600),            // gateway but no DNS
      Adapter(false, "172.16.0.1", {"172.16.0.53"}, 6),  // down
      Adapter(true, "", {"198.51.100.53"}, 6),           // no gateway
  };
  std::FILE* debug = std::tmpfile();
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(ActiveGatewayText(adapters, debug), "10.0.0.1");
  EXPECT_EQ(ActiveDnsText(adapters), "192.168.1.53");
  EXPECT_TRUE(HasActiveWireless(adapters));
  std::rewind(debug);
  char text[256] = {};
  // Reads at most 255 bytes so the terminator always fits.
  text[std::fread(text, 1, sizeof text - 1, debug)] = '\0';
  std::fclose(debug);
  EXPECT_STREQ(text, "Metric 0:100  192.168.1.1\r\nMetric 1:600  10.0.0.1\r\nMetric 2:0  172.16.0.1\r\nMetric 3:0  \r\n");

  adapters[1].up = false;  // Wi-Fi without a live link does not count
  EXPECT_FALSE(HasActiveWireless(adapters));
  // With the second adapter down, the first is the last up one with a gateway; an empty list gives
  // empty text, and a null log is allowed.
  EXPECT_EQ(ActiveGatewayText(adapters, nullptr), "192.168.1.1");
  EXPECT_EQ(ActiveGatewayText({}, nullptr), "");
  EXPECT_EQ(ActiveDnsText({}), "");
}

TEST(FindHostFacts, ReadsTheFixtureMachines) {
  auto wired = util::ReadAdapters(Fixture("wired"), {{"enp3s0", "192.168.1.20", "255.255.255.0", ""}});
  HostFindings findings = FindHostFacts(wired, Fixture("wired"), nullptr, 1ms);
  EXPECT_EQ(findings.adapter_count, 2);
  EXPECT_EQ(findings.gateway, "192.168.1.1");
  EXPECT_EQ(findings.dns, "192.168.1.1");
  EXPECT_EQ(findings.memory_load, 50);
  EXPECT_FALSE(findings.wireless);
  EXPECT_EQ(findings.signal, -1);
  EXPECT_EQ(ScoreHost(findings).score, 100);

  // Wi-Fi in use at half strength, no DNS, and an Ethernet whose default route has no gateway.
  auto odd = util::ReadAdapters(Fixture("odd"), {});
  findings = FindHostFacts(odd, Fixture("odd"), nullptr, 1ms);
  EXPECT_TRUE(findings.wireless);
  EXPECT_EQ(findings.signal, 50);
  EXPECT_EQ(findings.gateway, "192.168.0.1");
  EXPECT_EQ(findings.dns, "");
  HostVerdict verdict = ScoreHost(findings);
  // No DNS costs 30 and a signal of 50 falls in the lowest band, 25: 100-30-25 = 45.
  EXPECT_EQ(verdict.score, 70 - 25);
  EXPECT_EQ(verdict.advice, std::string(kAdviceNoDns) + kAdviceWeakWifi);
}

}  // namespace
}  // namespace diag

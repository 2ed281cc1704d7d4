#include "netprobe/netprobe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

namespace netprobe {
namespace {

using ::testing::HasSubstr;

std::string Fixture(const std::string& machine) { return std::string(ZEL_FIXTURES) + "/" + machine; }

TEST(Netprobe, CommandLineMistakesExitWithTwoAndTheUsage) {
  struct Case {
    std::vector<std::string> arguments;
    std::string complaint;
  };
  const Case cases[] = {
      {{}, "netprobe: no command given"},
      {{"--json"}, "netprobe: no command given"},
      {{"frobnicate"}, "netprobe: unknown command frobnicate"},
      {{"adapters", "hostcheck"}, "netprobe: one command at a time"},
      {{"--verbose", "adapters"}, "netprobe: unknown option --verbose"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(netprobe::Run(c.arguments, out, err), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_THAT(err.str(), HasSubstr(c.complaint + "\nusage: netprobe [--json] COMMAND\n"));
  }
  std::ostringstream out, err;
  EXPECT_EQ(netprobe::Run({"--help"}, out, err), 0);
  EXPECT_THAT(out.str(), HasSubstr("hostcheck"));
}

TEST(Netprobe, AdaptersAsJsonInTheDocumentedShape) {
  auto adapters = util::ReadAdapters(Fixture("wired"), {{"enp3s0", "192.168.1.20", "255.255.255.0", ""}});
  adapters.resize(1);
  EXPECT_EQ(AdaptersJson(adapters),
            R"({"adapters":[{"index":2,"name":"enp3s0","up":true,"type":6,"mac":"52-54-00-12-34-56",)"
            R"("ipv4":"192.168.1.20","mask":"255.255.255.0","gateway":"192.168.1.1",)"
            R"("dns":["192.168.1.1","198.51.100.53"],"metric":100,"rx_bytes":705032704,"tx_bytes":1234}]})"
            "\n");
  EXPECT_EQ(AdaptersJson({}), "{\"adapters\":[]}\n");
}

TEST(Netprobe, AdaptersTableHasAHeadAndARowPerAdapter) {
  auto adapters = util::ReadAdapters(Fixture("odd"), {{"wlan0", "192.168.0.7", "255.255.255.0", ""}});
  std::string table = AdaptersTable(adapters);
  std::istringstream lines(table);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_THAT(rows[0], ::testing::StartsWith("index  name"));
  EXPECT_THAT(rows[3], ::testing::MatchesRegex(
                           "4 +wlan0 +71 +yes +A4-C3-F0-44-55-66 +192.168.0.7/255.255.255.0 +192.168.0.1 +- +20 +9 +10 *"));
}

TEST(Netprobe, HostCheckAsJsonAndAsText) {
  diag::HostFindings findings{2, true, "192.168.0.1", "", 12, 71, 50};
  diag::HostVerdict verdict = diag::ScoreHost(findings);
  EXPECT_EQ(HostCheckJson(findings, verdict),
            "{\"score\":25,\"advice\":[\"网卡没有设置DNS，将无法打开大部分网站\",\"系统CPU占用率或内存占用率过高\","
            "\"WiFi上网信号不够强，可能会影响网速\"],\"cpu\":12,\"memory\":71,\"wireless\":true,\"signal\":50,"
            "\"gateway\":\"192.168.0.1\",\"dns\":\"\"}\n");
  std::string text = HostCheckTable(findings, verdict);
  EXPECT_THAT(text, HasSubstr("score        25\n"));
  EXPECT_THAT(text, HasSubstr("dns          -\n"));
  EXPECT_THAT(text, HasSubstr("wireless     yes, signal 50\n"));
  EXPECT_THAT(text, HasSubstr("advice       网卡没有设置DNS，将无法打开大部分网站\n             系统CPU"));
  EXPECT_THAT(HostCheckTable(diag::HostFindings{1, false, "192.168.1.1", "192.168.1.1", 1, 1, -1},
                             diag::HostVerdict{100, ""}),
              HasSubstr("advice       none\n"));
}

}  // namespace
}  // namespace netprobe

#include "netprobe/netprobe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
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
      {{"--json"}, "netprobe: --json needs a command"},
      {{"--json", "--resolver", "198.51.100.53"}, "netprobe: --json needs a command"},
      {{"frobnicate"}, "netprobe: unknown command frobnicate"},
      {{"adapters", "hostcheck"}, "netprobe: one command at a time"},
      {{"--verbose", "adapters"}, "netprobe: unknown option --verbose"},
      {{"echo"}, "netprobe: echo needs one HOST"},
      {{"trace", "a", "b"}, "netprobe: trace needs one HOST"},
      {{"segment", "--resolver"}, "netprobe: --resolver needs a value"},
      {{"segment", "--resolver", "--json"}, "netprobe: --resolver needs a value"},
      {{"segment", "--dest", "--resolver", "198.51.100.53"}, "netprobe: --dest needs a value"},
      {{"adapters", "--dest", "x"}, "netprobe: --resolver and --dest belong to segment"},
      {{"segment", "extra"}, "netprobe: one command at a time"},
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

// The report without a command, with a resolver no probe can use so that its segment part fails
// at once instead of measuring for seconds.
TEST(Netprobe, DefaultReportShowsBothPartsAndWaitsForEnterOnlyOnATerminal) {
  const std::string kPrompt = "按回车键关闭";
  struct Case {
    bool interactive;
    std::string input;
    std::string left_over;  // what the report must not read
  };
  const Case cases[] = {
      {false, "typed ahead\n", "typed ahead\n"},  // a script's input is not the report's
      {true, "\nnext line\n", "next line\n"},     // Enter ends it, and only that line is read
      {true, "", ""},                              // end of input ends it as Enter does
      {true, "no line end", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(netprobe::Run({"--resolver", "255.255.255.255"}, Console{in, out, err, c.interactive}), 1);
    const std::string text = out.str();
    const std::size_t host = text.find("== 本机检测 (hostcheck) ==\n");
    const std::size_t score = text.find("\nscore        ");
    const std::size_t segment = text.find("\n== 分段测试 (segment");
    ASSERT_NE(host, std::string::npos) << text;
    EXPECT_EQ(host, 0u);
    ASSERT_NE(score, std::string::npos) << text;
    ASSERT_NE(segment, std::string::npos) << text;
    EXPECT_LT(score, segment);
    EXPECT_EQ(err.str(), "netprobe: carrier resolver address 255.255.255.255 is unusable\n");
    if (c.interactive) {
      EXPECT_THAT(text, ::testing::EndsWith("\n" + kPrompt));
    } else {
      EXPECT_THAT(text, ::testing::Not(HasSubstr(kPrompt)));
    }
    std::string rest(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(rest, c.left_over);
  }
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

TEST(Netprobe, ATargetNoProbeCanReachExitsWithOneBeforeSending) {
  struct Case {
    std::vector<std::string> arguments;
    std::string complaint;
  };
  const Case cases[] = {
      {{"trace", "300.1.1.1"}, "netprobe: cannot resolve 300.1.1.1\n"},
      {{"--json", "trace", "1.2.3"}, "netprobe: cannot resolve 1.2.3\n"},
      {{"echo", "255.255.255.255"}, "netprobe: 255.255.255.255 is not an address a probe can be sent to\n"},
      {{"--json", "trace", "255.255.255.255"}, "netprobe: 255.255.255.255 is not an address a probe can be sent to\n"},
      {{"trace", "0.0.0.0"}, "netprobe: 0.0.0.0 is not an address a probe can be sent to\n"},
      {{"--json", "echo", "0.0.0.0"}, "netprobe: 0.0.0.0 is not an address a probe can be sent to\n"},
      {{"--json", "segment", "--resolver", "255.255.255.255"},
       "netprobe: carrier resolver address 255.255.255.255 is unusable\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(netprobe::Run(c.arguments, out, err), 1) << c.arguments.back();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.arguments.back();  // no debug line either
    EXPECT_EQ(err.str(), c.complaint);
    EXPECT_EQ(out.str(), "");
  }
}

TEST(Netprobe, JsonRepairsTextThatIsNotUtf8) {
  const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string raw;
    std::string repaired;
  };
  const Case cases[] = {
      {"eth\xFF" "0", "eth" + kReplacement + "0"},
      {"\xE4\xB8", kReplacement},                          // a character cut short
      {"\xE4\xB8\xAD\xC0\xAF", "\xE4\xB8\xAD" + kReplacement + kReplacement},  // overlong "/"
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    util::AdapterInfo adapter;
    adapter.adapter_name = c.raw;
    nlohmann::json adapters = nlohmann::json::parse(AdaptersJson({adapter}));
    EXPECT_EQ(adapters.at("adapters")[0].at("name"), c.repaired);

    diag::EchoSeries series{c.raw, 0x0200000Au, nullptr};
    nlohmann::json echo = nlohmann::json::parse(EchoJson(series));
    EXPECT_EQ(echo.at("target"), c.repaired);
  }
}

TEST(Netprobe, MeasurementsAsJson) {
  diag::EchoSeries series{"portal.campus.test", 0x0200000Au, nullptr, 10, 7, 84, 30, 12};
  EXPECT_EQ(EchoJson(series), R"({"target":"portal.campus.test","address":"10.0.0.2","sent":10,"received":7,"loss":30,"delay":12})"
                              "\n");

  diag::HopTable table;
  table.destination = 0x027100CBu;  // 203.0.113.2
  table.entries[0] = diag::HopEntry{true, 0x0100010Au, diag::kStatusTtlExpiredTransit, 2};
  table.entries[1] = diag::HopEntry{false, 0, diag::kStatusTimedOut, 3};
  nlohmann::ordered_json trace = nlohmann::ordered_json::parse(TraceJson(table));
  EXPECT_EQ(trace.at("destination"), "203.0.113.2");
  ASSERT_EQ(trace.at("hops").size(), 32u);
  EXPECT_EQ(trace.at("hops")[0].dump(), R"({"ttl":1,"responder":"10.1.0.1","answered":true,"unanswered":2,"status":11013})");
  EXPECT_EQ(trace.at("hops")[1].dump(), R"({"ttl":2,"responder":"","answered":false,"unanswered":3,"status":11010})");
  EXPECT_EQ(trace.at("hops")[31].at("status"), diag::kStatusDestinationNetUnreachable);

  diag::SegmentReport report;
  report.results = diag::SegmentResults{0, 1, 25, 5, 0, 201, 40, 20};
  report.gateway = 0x0100010Au;
  report.campus_exit = 0x0200020Au;
  report.carrier = 0x027100CBu;
  report.destination = 0x027100CBu;
  EXPECT_EQ(SegmentJson(report),
            R"({"gateway":{"address":"10.1.0.1","loss":0,"delay":1},)"
            R"("campus":{"address":"10.2.0.2","loss":25,"delay":5,"rating":"fair"},)"
            R"("carrier":{"address":"203.0.113.2","loss":0,"delay":201,"rating":"congested"},)"
            R"("destination":{"address":"203.0.113.2","loss":40,"delay":20,"rating":"congested"}})"
            "\n");
  EXPECT_THAT(SegmentTable(report), HasSubstr("campus       10.2.0.2         25%    5 ms     fair\n"));
}

}  // namespace
}  // namespace netprobe

/*
 * Runs the netprobe command line and its formatters against scripted probes, which answer at once
 * instead of the network, so no test waits on real replies. Most tests build their inputs
 * directly: host findings, echo series, hop tables or segment reports. Others run a trace or a
 * whole segment test over a small made-up path through ScriptedTrace or RunSegment. The JSON and
 * text renderings are then compared with exact expected output. Run takes argument lists and
 * string streams, so the exit code, standard output and standard error are checked apart.
 */
#include "netprobe/netprobe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "diag/scripted_probe.h"
#include "diag/targets.h"

namespace netprobe {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// No pace: scripted probes answer at once, so nothing here waits.
constexpr diag::EchoTimings kNoPace{diag::kEchoTimeout, 0ms, 10};
// The same zero pace for traces, with three attempts per time-to-live; that three is why a silent
// hop below shows 3 unanswered.
const diag::TraceTimings kNoPaceTrace{diag::EchoTimings{diag::kEchoTimeout, 0ms, 3}, 30s};

// A scripted answer from responder after the given microseconds; status defaults to success, so a
// destination's reply needs two arguments while routers pass the transit status.
diag::EchoResult After(const char* responder, int microseconds, std::int32_t status = diag::kStatusSuccess) {
  return diag::AnswerAfter(responder, std::chrono::microseconds(microseconds), status);
}

// Joins the ZEL_FIXTURES folder with a machine name; ReadAdapters reads that machine's adapter
// data from there.
std::string Fixture(const std::string& machine) { return std::string(ZEL_FIXTURES) + "/" + machine; }

// Each bad command line must exit 2, write nothing to out and put its complaint on err. The cases
// cover a missing value, including an option taken as a value, an unknown word, an option used
// with the wrong command, and --count outside 1 to 100, where 0, 101, -1 and 3x all fail.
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
      {{"segment", "--count"}, "netprobe: --count needs a value"},
      {{"segment", "--count", "0"}, "netprobe: --count takes a whole number from 1 to 100"},
      {{"segment", "--count", "101"}, "netprobe: --count takes a whole number from 1 to 100"},
      {{"segment", "--count", "-1"}, "netprobe: --count takes a whole number from 1 to 100"},
      {{"segment", "--count", "3x"}, "netprobe: --count takes a whole number from 1 to 100"},
      {{"echo", "127.0.0.1", "--count", "3"}, "netprobe: --count belongs to segment"},
      {{"history", "--since"}, "netprobe: --since needs a value"},
      {{"history", "--since", "--json"}, "netprobe: --since needs a value"},
      {{"history", "--since", "3w"}, "netprobe: --since takes hours or days, such as 24h, 7d or 30d (90d at most)"},
      {{"history", "--since", "91d"}, "netprobe: --since takes hours or days, such as 24h, 7d or 30d (90d at most)"},
      {{"history", "--db"}, "netprobe: --db needs a value"},
      {{"history", "--json", "--csv"}, "netprobe: --json or --csv, not both"},
      {{"history", "extra"}, "netprobe: one command at a time"},
      {{"adapters", "--csv"}, "netprobe: --since, --csv and --db belong to history"},
      {{"segment", "--since", "24h"}, "netprobe: --since, --csv and --db belong to history"},
      {{"--db", "/x/history.sqlite"}, "netprobe: --since, --csv and --db belong to history"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(netprobe::Run(c.arguments, out, err), 2);
    EXPECT_EQ(out.str(), "");
    // The complaint must end its line and the usage must follow at once, so a message without its
    // line end fails the match.
    EXPECT_THAT(err.str(), HasSubstr(c.complaint + "\nusage: netprobe [--json] COMMAND\n"));
  }
  // --help is no mistake: it exits 0 and prints the usage, with the command list, to out.
  std::ostringstream out, err;
  EXPECT_EQ(netprobe::Run({"--help"}, out, err), 0);
  EXPECT_THAT(out.str(), HasSubstr("hostcheck"));
}

// The report without a command, with a resolver no probe can use so that its segment part fails
// at once instead of measuring for seconds.
TEST(Netprobe, DefaultReportShowsBothPartsAndWaitsForEnterOnlyOnATerminal) {
  // The prompt printed last on a terminal while the report waits for Enter.
  const std::string kPrompt = "按回车键关闭";
  struct Case {
    bool interactive;
    std::string input;
    std::string left_over;  // what the report must not read
  };
  // In the last case the input has no line end; the report takes what is there and ends as it does
  // at end of input.
  const Case cases[] = {
      {false, "typed ahead\n", "typed ahead\n"},  // a script's input is not the report's
      {true, "\nnext line\n", "next line\n"},     // Enter ends it, and only that line is read
      {true, "", ""},                              // end of input ends it as Enter does
      {true, "no line end", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Each case has its own input stream, so what the report leaves unread can be read back
    // afterwards.
    std::istringstream in(c.input);
    std::ostringstream out, err;
    // The all-ones resolver makes the segment part fail at once, so the run exits 1 after printing
    // both parts instead of measuring.
    EXPECT_EQ(netprobe::Run({"--resolver", "255.255.255.255"}, Console{in, out, err, c.interactive}), 1);
    const std::string text = out.str();
    // The hostcheck heading must open the output at offset 0, and its score line must come before
    // the segment heading; this fixes the order of the two parts.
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
      EXPECT_THAT(text, ::testing::EndsWith("\n" + kPrompt + "\n"));
    } else {
      EXPECT_THAT(text, ::testing::Not(HasSubstr(kPrompt)));
    }
    // Whatever the report did not read is still in the stream: a non-interactive run must leave
    // typed-ahead input whole, and an interactive one must take only the first line.
    std::string rest(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(rest, c.left_over);
  }
}

TEST(Netprobe, AdaptersAsJsonInTheDocumentedShape) {
  // ReadAdapters joins the fixture's data with the given name, address and mask; only the first
  // adapter is kept so the whole JSON can be compared.
  auto adapters = util::ReadAdapters(Fixture("wired"), {{"enp3s0", "192.168.1.20", "255.255.255.0", ""}});
  adapters.resize(1);
  // Key order is fixed: index, name, up, type, mac, address and mask, gateway, dns as an array,
  // metric and the byte counters, then a line end.
  EXPECT_EQ(AdaptersJson(adapters),
            R"({"adapters":[{"index":2,"name":"enp3s0","up":true,"type":6,"mac":"52-54-00-12-34-56",)"
            R"("ipv4":"192.168.1.20","mask":"255.255.255.0","gateway":"192.168.1.1",)"
            R"("dns":["192.168.1.1","198.51.100.53"],"metric":100,"rx_bytes":705032704,"tx_bytes":1234}]})"
            "\n");
  // An empty list still gives the object, with an empty array.
  EXPECT_EQ(AdaptersJson({}), "{\"adapters\":[]}\n");
}

TEST(Netprobe, AdaptersTableHasAHeadAndARowPerAdapter) {
  auto adapters = util::ReadAdapters(Fixture("odd"), {{"wlan0", "192.168.0.7", "255.255.255.0", ""}});
  std::string table = AdaptersTable(adapters);
  std::istringstream lines(table);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // Five lines: the head and one row for each adapter the fixture yields.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_THAT(rows[0], ::testing::StartsWith("index  name"));
  // The regex allows any run of spaces between columns, so only the values and their order are
  // fixed; an empty column is printed as -.
  EXPECT_THAT(rows[3], ::testing::MatchesRegex(
                           "4 +wlan0 +71 +yes +A4-C3-F0-44-55-66 +192.168.0.7/255.255.255.0 +192.168.0.1 +- +20 +9 +10 *"));
}

TEST(Netprobe, HostCheckAsJsonAndAsText) {
  // The fields are positional; the JSON below shows what they become: cpu 12, memory 71, wireless
  // on with signal 50, a gateway and an empty DNS.
  diag::HostFindings findings{2, true, "192.168.0.1", "", 12, 71, 50};
  // ScoreHost turns these findings into score 25 and three advice lines: one for the missing DNS,
  // one for the CPU or memory load and one for the weak Wi-Fi signal.
  diag::HostVerdict verdict = diag::ScoreHost(findings);
  EXPECT_EQ(HostCheckJson(findings, verdict),
            "{\"score\":25,\"advice\":[\"网卡没有设置DNS，将无法打开大部分网站\",\"系统CPU占用率或内存占用率过高\","
            "\"WiFi上网信号不够强，可能会影响网速\"],\"cpu\":12,\"memory\":71,\"wireless\":true,\"signal\":50,"
            "\"gateway\":\"192.168.0.1\",\"dns\":\"\"}\n");
  std::string text = HostCheckTable(findings, verdict);
  EXPECT_THAT(text, HasSubstr("score        25\n"));
  // An empty DNS is printed as - in the table but stays an empty string in JSON.
  EXPECT_THAT(text, HasSubstr("dns          -\n"));
  EXPECT_THAT(text, HasSubstr("wireless     yes, signal 50\n"));
  // Advice lines after the first are indented to the value column, 13 spaces, so they line up
  // under it.
  EXPECT_THAT(text, HasSubstr("advice       网卡没有设置DNS，将无法打开大部分网站\n             系统CPU"));
  // With no advice the table says none instead of leaving the row empty.
  EXPECT_THAT(HostCheckTable(diag::HostFindings{1, false, "192.168.1.1", "192.168.1.1", 1, 1, -1},
                             diag::HostVerdict{100, ""}),
              HasSubstr("advice       none\n"));
}

// Targets that cannot be resolved or cannot be sent to, and an unusable resolver, must stop the
// run with exit 1 before any probe goes out.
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
    // The real stdout is captured around Run as well, because a debug line printed straight to it
    // would pass the stream checks unseen.
    EXPECT_EQ(netprobe::Run(c.arguments, out, err), 1) << c.arguments.back();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.arguments.back();  // no debug line either
    EXPECT_EQ(err.str(), c.complaint);
    EXPECT_EQ(out.str(), "");
  }
}

// Text from the system goes into JSON through a repair step; each case feeds the same bytes to an
// adapter name and to an echo target.
TEST(Netprobe, JsonRepairsTextThatIsNotUtf8) {
  const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string raw;
    std::string repaired;
  };
  // A lone invalid byte becomes one U+FFFD, a character cut short becomes one, and each byte of
  // the overlong pair becomes its own.
  const Case cases[] = {
      {"eth\xFF" "0", "eth" + kReplacement + "0"},
      {"\xE4\xB8", kReplacement},                          // a character cut short
      {"\xE4\xB8\xAD\xC0\xAF", "\xE4\xB8\xAD" + kReplacement + kReplacement},  // overlong "/"
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    util::AdapterInfo adapter;
    adapter.adapter_name = c.raw;
    // Parsing with nlohmann::json also proves the output is valid JSON, since the parser rejects
    // strings that are not UTF-8.
    nlohmann::json adapters = nlohmann::json::parse(AdaptersJson({adapter}));
    EXPECT_EQ(adapters.at("adapters")[0].at("name"), c.repaired);

    // A series with no probe is enough here, because only the target text is checked.
    diag::EchoSeries series{c.raw, 0x0200000Au, nullptr};
    nlohmann::json echo = nlohmann::json::parse(EchoJson(series));
    EXPECT_EQ(echo.at("target"), c.repaired);
  }
}

TEST(Netprobe, MeasurementsAsJson) {
  // The positional figures give sent 10, received 7, loss 30 and delay 12; the address integer is
  // printed lowest byte first.
  diag::EchoSeries series{"portal.campus.test", 0x0200000Au, nullptr, 10, 7, 84, 30, 12};
  // 12345 microseconds print as 12.345 ms, while the whole-millisecond delay of 12 is kept apart.
  series.mean_delay_us = 12345;
  EXPECT_EQ(EchoJson(series), R"({"target":"portal.campus.test","address":"10.0.0.2","sent":10,"received":7,"loss":30,"delay":12,)"
                              R"("mean_delay_ms":12.345})"
                              "\n");

  diag::SegmentReport report;
  // Loss and delay pairs in the order gateway, campus, carrier, destination.
  report.results = diag::SegmentResults{0, 1, 25, 5, 0, 201, 40, 20};
  report.gateway = 0x0100010Au;
  report.campus_exit = 0x0200020Au;
  report.carrier = 0x027100CBu;
  report.destination = 0x027100CBu;
  report.destination_name = "203.0.113.2";
  // The destination has no mean, so its mean_delay_ms is null even though it was measured.
  report.mean_delay_us = {1412, 5003, 201999, std::nullopt};
  using Trips = std::vector<std::uint32_t>;
  // Each PointSamples holds sent and the answered trips, so 4 sent with 3 trips reads as received
  // 3.
  report.samples = {diag::PointSamples{4, Trips(4, 1412)}, diag::PointSamples{4, Trips(3, 5003)},
                    diag::PointSamples{4, Trips(4, 201999)}, diag::PointSamples{5, Trips(3, 20000)}};
  // The destination's 2 of 5 over the carrier's none is too few to be sure of; the carrier's
  // 202 ms are no trouble of the path, as the destination answers sooner.
  const diag::Spoilers spoilers{true, false, true};
  // Own figures subtract the point before. Carrier own delay is 201 - 5 = 196, and the
  // destination's 20 - 201 goes no lower than 0. Campus own loss is 25 - 0 = 25. The gateway gets
  // no own figures or rating.
  EXPECT_EQ(SegmentJson(report, spoilers),
            R"({"gateway":{"address":"10.1.0.1","loss":0,"delay":1,"measured":true,"mean_delay_ms":1.412,)"
            R"("sent":4,"received":4},)"
            R"("campus":{"address":"10.2.0.2","loss":25,"delay":5,"rating":"fair","measured":true,)"
            R"("mean_delay_ms":5.003,"sent":4,"received":3,"own_loss":25,"own_delay":5},)"
            R"("carrier":{"address":"203.0.113.2","loss":0,"delay":201,"rating":"congested","measured":true,)"
            R"("mean_delay_ms":201.999,"sent":4,"received":4,"own_loss":0,"own_delay":196},)"
            R"("destination":{"address":"203.0.113.2","loss":40,"delay":20,"rating":"congested",)"
            R"("name":"203.0.113.2","measured":true,"mean_delay_ms":null,"sent":5,"received":3,"own_loss":40,)"
            R"("own_delay":0},)"
            R"("blame":"destination","confidence":"uncertain","spoilers":["weak_wifi","own_traffic"]})"
            "\n");
  // The gateway row stops after delay; one sentence follows for the blame and one for the spoilers
  // that are set.
  EXPECT_EQ(SegmentTable(report, spoilers),
            "point        address          loss   delay    rating        own loss  own delay\n"
            "gateway      10.1.0.1         0%     1 ms\n"
            "campus       10.2.0.2         25%    5 ms     fair          25%       5 ms\n"
            "carrier      203.0.113.2      0%     201 ms   congested     0%        196 ms\n"
            "destination  203.0.113.2      40%    20 ms    congested     40%       0 ms\n"
            "where the problem may start: destination (uncertain: the counts cannot tell it from chance; --count "
            "sends more)\n"
            "while it measured the Wi-Fi signal was weak, this PC moved much data of its own\n");
  // Without spoilers the JSON still carries an empty list, while the table leaves the sentence
  // out.
  EXPECT_THAT(SegmentJson(report), HasSubstr(R"("spoilers":[]})"));
  EXPECT_THAT(SegmentTable(report), ::testing::Not(HasSubstr("while it measured")));
}

// A trace over a scripted path: two routers, then the destination, which also answers every
// later time-to-live.
std::shared_ptr<diag::HopTable> ScriptedTrace(int silent_from_ttl = 0) {
  // silent_from_ttl is captured by value, so the probe keeps it after the function returns;
  // attempt counts from 0 for each time-to-live.
  auto probe = std::make_shared<diag::ScriptedProbe>([=](std::uint32_t, int ttl, int attempt) {
    // From silent_from_ttl on every attempt is lost, which gives the trace that goes quiet.
    if (silent_from_ttl != 0 && ttl >= silent_from_ttl) return diag::Lost();
    if (ttl == 1) return After("10.1.0.1", 1234, diag::kStatusTtlExpiredTransit);
    // The second router drops attempts 0 and 1 and answers the third, giving unanswered 2.
    if (ttl == 2) return attempt < 2 ? diag::Lost() : After("10.2.0.2", 10050, diag::kStatusTtlExpiredTransit);
    // Every later time-to-live reaches the destination with plain success.
    return After("203.0.113.2", 50412);
  });
  return diag::TraceHops(diag::Address("203.0.113.2"), probe, kNoPaceTrace);
}

TEST(Netprobe, TraceStopsAtTheDestinationWithDelaysAndWords) {
  std::shared_ptr<diag::HopTable> table = ScriptedTrace();
  // The table rounds delays to one decimal (1234 us to 1.2 ms, 10050 us to 10.1 ms) and ends at
  // the destination's reply.
  EXPECT_EQ(TraceTable(*table),
            "trace to 203.0.113.2\n"
            "ttl  responder        delay      unanswered  status\n"
            "1    10.1.0.1         1.2 ms     0           time exceeded\n"
            "2    10.2.0.2         10.1 ms    2           time exceeded\n"
            "3    203.0.113.2      50.4 ms    0           reply\n");
  // JSON keeps the exact milliseconds, 1.234 and 10.05, with the numeric status beside its words.
  EXPECT_EQ(TraceJson(*table),
            R"({"destination":"203.0.113.2","reached":true,"hops":[)"
            R"({"ttl":1,"responder":"10.1.0.1","answered":true,"unanswered":0,"status":11013,)"
            R"("status_text":"time exceeded","delay_ms":1.234},)"
            R"({"ttl":2,"responder":"10.2.0.2","answered":true,"unanswered":2,"status":11013,)"
            R"("status_text":"time exceeded","delay_ms":10.05},)"
            R"({"ttl":3,"responder":"203.0.113.2","answered":true,"unanswered":0,"status":0,)"
            R"("status_text":"reply","delay_ms":50.412}]})"
            "\n");
}

TEST(Netprobe, TraceThatNeverReachesTheDestinationShowsWhereItGoesQuiet) {
  // Silent from the second time-to-live on: the first router answers, then nothing does.
  std::shared_ptr<diag::HopTable> table = ScriptedTrace(2);
  // The listed hops end at the first silent one, with all three attempts unanswered; the closing
  // line names the 32-hop limit.
  EXPECT_EQ(TraceTable(*table),
            "trace to 203.0.113.2\n"
            "ttl  responder        delay      unanswered  status\n"
            "1    10.1.0.1         1.2 ms     0           time exceeded\n"
            "2    *                -          3           no answer\n"
            "no reply from 203.0.113.2 within 32 hops\n");
  nlohmann::ordered_json trace = nlohmann::ordered_json::parse(TraceJson(*table));
  EXPECT_EQ(trace.at("reached"), false);
  ASSERT_EQ(trace.at("hops").size(), 2u);
  // A silent hop has an empty responder and a null delay in JSON, but * and - in the table.
  EXPECT_EQ(trace.at("hops")[1].dump(),
            R"({"ttl":2,"responder":"","answered":false,"unanswered":3,"status":11010,)"
            R"("status_text":"no answer","delay_ms":null})");
}

TEST(Netprobe, EchoKeepsWholeMillisecondsAndAddsThePreciseMean) {
  struct Case {
    const char* what;
    std::vector<diag::EchoResult> answers;
    std::string figures;  // the JSON from "loss" on
    std::string text;     // the table from "loss" on
  };
  const Case cases[] = {
      {"three answers and a loss",
       {After("203.0.113.2", 50412), After("203.0.113.2", 50100), diag::Lost(), After("203.0.113.2", 51999)},
       R"("loss":25,"delay":50,"mean_delay_ms":50.837})", "loss 25%, delay 50 ms\n"},
      {"below a millisecond", {After("203.0.113.2", 87)}, R"("loss":0,"delay":0,"mean_delay_ms":0.087})",
       "loss 0%, delay 0 ms\n"},
      {"never answered", {diag::Lost(), diag::Lost()}, R"("loss":100,"delay":0,"mean_delay_ms":null})",
       "loss 100%, delay 0 ms\n"},
  };
  for (const Case& c : cases) {
    // Attempt n gets the n-th scripted answer. The expected 25% for four answers shows that the
    // Unreachable given after the script adds no lost attempts.
    auto probe = std::make_shared<diag::ScriptedProbe>([&](std::uint32_t, int, int attempt) {
      return attempt < static_cast<int>(c.answers.size()) ? c.answers[static_cast<std::size_t>(attempt)]
                                                          : diag::Unreachable();
    });
    // RunEchoSeries fills the series in place, paced by kNoPace.
    diag::EchoSeries series{"portal.campus.test", diag::Address("203.0.113.2"), probe};
    diag::RunEchoSeries(series, kNoPace);
    // In the first case, (50412 + 50100 + 51999) / 3 = 50837 us gives a mean of 50.837 ms and a
    // delay of 50 whole ms; loss is 1 of 4 = 25%.
    EXPECT_THAT(EchoJson(series), ::testing::EndsWith(c.figures + "\n")) << c.what;
    EXPECT_THAT(EchoTable(series), ::testing::EndsWith(c.text)) << c.what;
  }
}

// A made-up network for whole segment runs: hops towards the resolver, then a script of ten
// answers per measured address; an address without one is unreachable.
struct Path {
  // Addresses that answer each time-to-live in turn, the first at time-to-live 1.
  std::vector<const char*> hops;
  std::map<std::string, diag::EchoResult> answers;  // the same answer ten times
};

constexpr const char* kResolver = "203.0.113.53";

// Runs a whole segment test over the made-up path with no pace and returns its report; if
// SegmentRun gives none, the expectation fails and an empty report comes back.
diag::SegmentReport RunSegment(const Path& path, const std::string& destination) {
  // path is captured by value, so the probe holds its own copy. A probe at time-to-live 64 is
  // answered from the echo script, and any other probe as a trace step.
  auto probe = std::make_shared<diag::ScriptedProbe>([path](std::uint32_t to, int ttl, int) {
    if (ttl != 64) {
      if (ttl <= static_cast<int>(path.hops.size())) {
        // Listed hops answer in one microsecond with the transit status, so the trace walks them
        // in order.
        return diag::Answer(path.hops[static_cast<std::size_t>(ttl - 1)], 1, diag::kStatusTtlExpiredTransit);
      }
      // Past the listed hops the resolver replies, which ends the trace there.
      return diag::Answer(kResolver, 1);
    }
    auto found = path.answers.find(diag::DottedAddress(to));
    // An address that is not in the script is unreachable.
    return found == path.answers.end() ? diag::Unreachable() : found->second;
  });
  diag::SegmentParams params;
  params.carrier_resolver = kResolver;
  params.default_destination = destination;
  params.probe = probe;
  params.debug = nullptr;
  params.trace = kNoPaceTrace;
  params.echo = kNoPace;
  params.series_limit = 30s;  // a safety net: every series ends at once
  diag::SegmentState state;
  // A fresh SegmentState for each run, so nothing carries from one case to the next.
  std::optional<diag::SegmentReport> report = diag::SegmentRun(params, state);
  EXPECT_TRUE(report.has_value());
  return report.value_or(diag::SegmentReport{});
}

// A point with no address must come out as not measured, never with a rating such as good.
TEST(Netprobe, APointWithoutAnAddressIsNotMeasuredNeverGood) {
  // The destination does not resolve (the dotted "no address" text needs no name lookup) and
  // the first hop is public, so there is no campus exit either.
  diag::SegmentReport report = RunSegment(
      Path{{"198.51.100.1"}, {{"198.51.100.1", After("198.51.100.1", 700)}, {kResolver, After(kResolver, 30300)}}},
      "255.255.255.255");
  nlohmann::ordered_json answer = nlohmann::ordered_json::parse(SegmentJson(report));
  for (const char* point : {"campus", "destination"}) {
    SCOPED_TRACE(point);
    EXPECT_EQ(answer.at(point).at("measured"), false);
    EXPECT_EQ(answer.at(point).at("rating"), "not measured");
    EXPECT_EQ(answer.at(point).at("address"), "");
    EXPECT_EQ(answer.at(point).at("mean_delay_ms"), nullptr);
    // Own figures are null, not zero, when the point itself was not measured.
    EXPECT_EQ(answer.at(point).at("own_loss"), nullptr);
    EXPECT_EQ(answer.at(point).at("own_delay"), nullptr);
  }
  EXPECT_EQ(answer.at("destination").at("name"), "255.255.255.255");
  EXPECT_EQ(answer.at("carrier").at("rating"), "good");
  // 30300 us gives a mean of 30.3 ms and a whole delay of 30 ms in the table.
  EXPECT_EQ(answer.at("carrier").at("mean_delay_ms"), 30.3);
  EXPECT_EQ(answer.at("carrier").at("own_loss"), nullptr);  // nothing before it was measured
  EXPECT_EQ(answer.at("gateway").at("mean_delay_ms"), 0.7);
  EXPECT_EQ(answer.at("blame"), "none");
  EXPECT_EQ(answer.at("confidence"), "certain");

  // Each point that was not measured gets its own reason line after the blame line.
  EXPECT_EQ(SegmentTable(report),
            "point        address          loss   delay    rating        own loss  own delay\n"
            "gateway      198.51.100.1     0%     0 ms\n"
            "campus       -                -      -        not measured  -         -\n"
            "carrier      203.0.113.53     0%     30 ms    good          -         -\n"
            "destination  -                -      -        not measured  -         -\n"
            "where the problem starts: nowhere, the measured segments are good\n"
            "campus not measured: no private hop on the way to the carrier\n"
            "destination not measured: cannot resolve 255.255.255.255\n");
}

TEST(Netprobe, SegmentNamesWhereTheProblemStarts) {
  struct Case {
    const char* what;
    std::map<std::string, diag::EchoResult> answers;  // gateway 10.1.0.1, campus exit 10.2.0.2, destination
    const char* blame;
    const char* line;  // the campus, carrier and destination rows from "rating" on
  };
  // Own delay is this point's whole ms minus the point before. First case: campus 4 - 0 (900 us is
  // 0 ms), carrier 30 - 4 = 26, destination 60 - 30 = 30. Second case: 45, 70 - 45 = 25 and 110 -
  // 70 = 40. Third case: 4, 240 - 4 = 236 and 250 - 240 = 10.
  const Case cases[] = {
      {"all good",
       {{"10.1.0.1", After("10.1.0.1", 900)}, {"10.2.0.2", After("10.2.0.2", 4000)},
        {kResolver, After(kResolver, 30000)}, {"198.51.100.80", After("198.51.100.80", 60000)}},
       "none", "good 0% 4 ms|good 0% 26 ms|good 0% 30 ms"},
      {"a slow campus makes everything after it look slow",
       {{"10.1.0.1", After("10.1.0.1", 900)}, {"10.2.0.2", After("10.2.0.2", 45000)},
        {kResolver, After(kResolver, 70000)}, {"198.51.100.80", After("198.51.100.80", 110000)}},
       "campus", "fair 0% 45 ms|fair 0% 25 ms|fair 0% 40 ms"},
      {"the carrier itself is slow",
       {{"10.1.0.1", After("10.1.0.1", 900)}, {"10.2.0.2", After("10.2.0.2", 4000)},
        {kResolver, After(kResolver, 240000)}, {"198.51.100.80", After("198.51.100.80", 250000)}},
       "carrier", "good 0% 4 ms|congested 0% 236 ms|fair 0% 10 ms"},
  };
  for (const Case& c : cases) {
    // The path's two private hops are the gateway and campus exit the answers name; its third hop
    // is public.
    diag::SegmentReport report = RunSegment(Path{{"10.1.0.1", "10.2.0.2", "203.0.113.1"}, c.answers}, "198.51.100.80");
    nlohmann::ordered_json answer = nlohmann::ordered_json::parse(SegmentJson(report));
    EXPECT_EQ(answer.at("blame"), c.blame) << c.what;
    // Ten answers alike at every point leave no doubt.
    EXPECT_EQ(answer.at("confidence"), "certain") << c.what;
    std::string rows;
    for (const char* point : {"campus", "carrier", "destination"}) {
      const auto& p = answer.at(point);
      // Joins rating, own loss and own delay of the three later points with |; the figures are
      // dumped from JSON, so a null would show as null.
      rows += (rows.empty() ? "" : "|") + p.at("rating").get<std::string>() + " " + p.at("own_loss").dump() + "% " +
              p.at("own_delay").dump() + " ms";
    }
    EXPECT_EQ(rows, c.line) << c.what;
    // The table names the blamed point with its confidence, or says nowhere when the blame is
    // none.
    const std::string start = std::string("where the problem starts: ") + c.blame + " (certain)\n";
    if (std::string(c.blame) != "none") {
      EXPECT_THAT(SegmentTable(report), HasSubstr(start)) << c.what;
    } else {
      EXPECT_THAT(SegmentTable(report), HasSubstr("where the problem starts: nowhere")) << c.what;
    }
  }
}

// Every text form must end in a line end, even for empty or default inputs, and so must any
// message Run writes.
TEST(Netprobe, EveryTextEndsWithALineEnd) {
  diag::SegmentReport nothing_measured;
  diag::EchoSeries series{"", 0, nullptr};
  diag::HopTable empty;
  const std::string texts[] = {
      AdaptersTable({}),
      HostCheckTable(diag::HostFindings{}, diag::HostVerdict{}),
      EchoTable(series),
      TraceTable(empty),
      TraceTable(*ScriptedTrace()),
      SegmentTable(nothing_measured),
  };
  for (const std::string& text : texts) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << text;
  }
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"frobnicate"}, {"trace", "0.0.0.0"}, {"--json", "segment", "--resolver", "1.2.3"}}) {
    std::ostringstream out, err;
    // The exit code is not checked here, only that any text written to either stream ends in a
    // line end.
    netprobe::Run(arguments, out, err);
    for (const std::string& text : {out.str(), err.str()}) {
      if (!text.empty()) {
        EXPECT_EQ(text.back(), '\n') << arguments.front() << ": " << text;
      }
    }
  }
}

}  // namespace
}  // namespace netprobe

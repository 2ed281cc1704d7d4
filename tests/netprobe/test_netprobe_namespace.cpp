// netprobe as a user runs it, inside a network namespace the test builds: one veth link with a
// known address, default route and resolver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "support/namespace_chain.h"
#include "support/network_namespace.h"

namespace {

using nlohmann::json;
using testing_support::NetworkNamespace;

class NetprobeInNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NetworkNamespace::Available()) GTEST_SKIP() << "needs root and iproute2";
    ns_ = std::make_unique<NetworkNamespace>();
    ASSERT_TRUE(ns_->Ip("link add zeth0 type veth peer name zeth1"));
    ASSERT_TRUE(ns_->Ip("addr add 198.51.100.2/24 dev zeth0"));
    ASSERT_TRUE(ns_->Ip("link set zeth0 up"));
    ASSERT_TRUE(ns_->Ip("link set zeth1 up"));
    ASSERT_TRUE(ns_->Ip("route add default via 198.51.100.1 dev zeth0 metric 7"));
    ns_->WriteResolvConf("nameserver 203.0.113.53\nnameserver 0.0.0.9\n");
  }
  std::unique_ptr<NetworkNamespace> ns_;
};

TEST_F(NetprobeInNamespace, AdaptersShowTheLink) {
  int status = -1;
  json answer = json::parse(ns_->Run(std::string(NETPROBE) + " --json adapters", &status));
  EXPECT_EQ(status, 0);
  const json& adapters = answer.at("adapters");
  ASSERT_EQ(adapters.size(), 2u);  // the veth pair; loopback is no adapter
  auto link = std::find_if(adapters.begin(), adapters.end(), [](const json& a) { return a.at("name") == "zeth0"; });
  ASSERT_NE(link, adapters.end());
  std::string mac = ns_->Run("cat /sys/class/net/zeth0/address");
  mac = mac.substr(0, 17);
  std::transform(mac.begin(), mac.end(), mac.begin(), [](char c) { return c == ':' ? '-' : std::toupper(c); });
  EXPECT_EQ(link->at("mac"), mac);
  EXPECT_EQ(link->at("up"), true);
  EXPECT_EQ(link->at("type"), 6);
  EXPECT_EQ(link->at("ipv4"), "198.51.100.2");
  EXPECT_EQ(link->at("mask"), "255.255.255.0");
  EXPECT_EQ(link->at("gateway"), "198.51.100.1");
  EXPECT_EQ(link->at("metric"), 7);
  EXPECT_EQ(link->at("dns"), json::array({"203.0.113.53"}));
}

TEST_F(NetprobeInNamespace, HostCheckFindsGatewayAndDns) {
  int status = -1;
  json answer = json::parse(ns_->Run(std::string(NETPROBE) + " --json hostcheck", &status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(answer.at("gateway"), "198.51.100.1");
  EXPECT_EQ(answer.at("dns"), "203.0.113.53");
  EXPECT_EQ(answer.at("wireless"), false);
  EXPECT_EQ(answer.at("signal"), -1);
  // CPU and memory are the machine's own: the score depends only on them here.
  bool overloaded = answer.at("cpu") > 70 || answer.at("memory") > 70;
  EXPECT_EQ(answer.at("score"), overloaded ? 80 : 100);

  ns_->Ip("route del default");
  answer = json::parse(ns_->Run(std::string(NETPROBE) + " --json hostcheck"));
  EXPECT_EQ(answer.at("score"), 0);
  EXPECT_EQ(answer.at("advice"), json::array({"未设置网关或没有活动网卡，请修复"}));
}

// As the client's terminal window starts it, but with no terminal on standard input: both parts
// run and it ends by itself instead of waiting for Enter.
TEST_F(NetprobeInNamespace, DefaultReportWithoutATerminalEnds) {
  int status = -1;
  std::string report = ns_->Run(std::string(NETPROBE) + " </dev/null", &status);
  EXPECT_EQ(status, 0) << report;
  const std::size_t host = report.find("== 本机检测 (hostcheck) ==\n");
  const std::size_t segment = report.find("== 分段测试 (segment");
  ASSERT_NE(host, std::string::npos) << report;
  ASSERT_NE(segment, std::string::npos) << report;
  EXPECT_LT(host, segment);
  EXPECT_THAT(report.substr(host, segment - host), ::testing::HasSubstr("gateway      198.51.100.1\n"));
  // The deployment's loopback resolver is reached without a private hop: no campus exit to measure.
  EXPECT_THAT(report.substr(segment), ::testing::ContainsRegex("\ncampus +- +- +- +not measured"));
  EXPECT_THAT(report, ::testing::EndsWith("campus not measured: no private hop on the way to the carrier\n"));
  EXPECT_THAT(report, ::testing::Not(::testing::HasSubstr("按回车键关闭")));
}

TEST_F(NetprobeInNamespace, AnInterfaceNameThatIsNotUtf8StillGivesOneJsonObject) {
  ASSERT_TRUE(ns_->Ip("link add z\xFF" "9 type veth peer name zeth9"));
  int status = -1;
  std::string output = ns_->Run(std::string(NETPROBE) + " --json adapters", &status);
  EXPECT_EQ(status, 0);
  json answer = json::parse(output);
  const json& adapters = answer.at("adapters");
  EXPECT_NE(std::find_if(adapters.begin(), adapters.end(), [](const json& a) { return a.at("name") == "z\xEF\xBF\xBD" "9"; }),
            adapters.end())
      << output;
}

TEST_F(NetprobeInNamespace, TableIsReadable) {
  std::string table = ns_->Run(std::string(NETPROBE) + " adapters");
  EXPECT_THAT(table, ::testing::ContainsRegex("zeth0 +6 +yes .* 198.51.100.2/255.255.255.0 +198.51.100.1 +203.0.113.53 +7 "));
}

// The measurements over the real hops of a namespace chain, run as a user runs them. The
// destination answers echo requests a known time late.
constexpr int kInjectedDelayMs = 120;

class NetprobeOnChain : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(NetworkNamespace::Available()) << "these tests need root and iproute2";
    chain_ = std::make_unique<testing_support::NamespaceChain>();
    chain_->DelayEchoes(ECHO_RESPONDER, kInjectedDelayMs);
  }
  json RunJson(const std::string& arguments) {
    int status = -1;
    std::string output = chain_->client().Run(std::string(NETPROBE) + " --json " + arguments, &status);
    EXPECT_EQ(status, 0) << output;
    return json::parse(output);
  }
  std::unique_ptr<testing_support::NamespaceChain> chain_;
};

bool WholeMilliseconds(double ms) { return ms == std::floor(ms); }

TEST_F(NetprobeOnChain, TraceEndsAtTheDestinationWithTheDelayOfEachHop) {
  const std::string target = testing_support::NamespaceChain::kDestination;
  json trace = RunJson("trace " + target);
  EXPECT_EQ(trace.at("destination"), target);
  EXPECT_EQ(trace.at("reached"), true);
  const json& hops = trace.at("hops");
  ASSERT_EQ(hops.size(), 3u) << trace.dump();  // two routers and the destination, nothing after it
  const std::string responders[] = {chain_->first_hop(), testing_support::NamespaceChain::kSecondHop, target};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(hops[i].at("ttl"), i + 1);
    EXPECT_EQ(hops[i].at("responder"), responders[i]);
    EXPECT_EQ(hops[i].at("status"), i < 2 ? 11013 : 0);
    EXPECT_EQ(hops[i].at("status_text"), i < 2 ? "time exceeded" : "reply");
    ASSERT_TRUE(hops[i].at("delay_ms").is_number());
    EXPECT_GE(hops[i].at("delay_ms").get<double>(), 0.0);
  }
  // Only the destination holds its answers back.
  EXPECT_GE(hops[2].at("delay_ms").get<double>(), kInjectedDelayMs);
  // Microseconds, not whole milliseconds cut short: at least one of three real round trips has a fraction.
  EXPECT_FALSE(WholeMilliseconds(hops[0].at("delay_ms")) && WholeMilliseconds(hops[1].at("delay_ms")) &&
               WholeMilliseconds(hops[2].at("delay_ms")))
      << trace.dump();

  int status = -1;
  std::string table = chain_->client().Run(std::string(NETPROBE) + " trace " + target, &status);
  EXPECT_EQ(status, 0);
  EXPECT_THAT(table, ::testing::MatchesRegex("trace to 203\\.0\\.113\\.2\n"
                                             "ttl +responder +delay +unanswered +status\n"
                                             "1 +10\\.1\\.0\\.1 +[0-9]+\\.[0-9] ms +0 +time exceeded\n"
                                             "2 +10\\.2\\.0\\.2 +[0-9]+\\.[0-9] ms +0 +time exceeded\n"
                                             "3 +203\\.0\\.113\\.2 +1[2-9][0-9]\\.[0-9] ms +0 +reply\n"));
}

TEST_F(NetprobeOnChain, EchoGivesWholeMillisecondsAndThePreciseMean) {
  const std::string target = testing_support::NamespaceChain::kDestination;
  json echo = RunJson("echo " + target);
  EXPECT_EQ(echo.at("target"), target);
  EXPECT_EQ(echo.at("address"), target);
  EXPECT_EQ(echo.at("sent"), 10);
  EXPECT_EQ(echo.at("received"), 10);
  EXPECT_EQ(echo.at("loss"), 0);
  const int delay = echo.at("delay");
  const double mean = echo.at("mean_delay_ms");
  EXPECT_GE(delay, kInjectedDelayMs);
  EXPECT_GE(mean, kInjectedDelayMs);
  // Each request's whole milliseconds are its precise round trip cut short: the two means can
  // differ by less than a millisecond, plus the cut of the whole mean.
  EXPECT_GE(mean, delay);
  EXPECT_LT(mean, delay + 2);
}

// A name the chain's resolver cannot find: the destination was not measured, and the carrier,
// held back by the injected delay, is where the problem starts.
// --count sets how many echo requests each point gets, and the JSON says how many were sent and answered.
TEST_F(NetprobeOnChain, SegmentWithACountSendsThatManyToEachPoint) {
  json segment = RunJson(std::string("segment --count 3 --resolver ") + testing_support::NamespaceChain::kDestination +
                         " --dest " + testing_support::NamespaceChain::kDestination);
  for (const char* point : {"gateway", "campus", "carrier", "destination"}) {
    EXPECT_EQ(segment.at(point).at("sent"), 3) << point;
    EXPECT_EQ(segment.at(point).at("received"), 3) << point;
  }
}

TEST_F(NetprobeOnChain, SegmentWithADestinationThatDoesNotResolve) {
  chain_->client().WriteResolvConf("nameserver 10.1.0.1\n");  // router1 runs no resolver
  json segment = RunJson(std::string("segment --resolver ") + testing_support::NamespaceChain::kDestination +
                         " --dest nohost.campus.test");
  const json& destination = segment.at("destination");
  EXPECT_EQ(destination.at("name"), "nohost.campus.test");
  EXPECT_EQ(destination.at("measured"), false);
  EXPECT_EQ(destination.at("rating"), "not measured");
  EXPECT_EQ(destination.at("mean_delay_ms"), nullptr);
  EXPECT_EQ(destination.at("own_loss"), nullptr);
  const json& campus = segment.at("campus");
  EXPECT_EQ(campus.at("address"), testing_support::NamespaceChain::kSecondHop);
  EXPECT_EQ(campus.at("measured"), true);
  EXPECT_EQ(campus.at("rating"), "good");
  const json& carrier = segment.at("carrier");
  EXPECT_EQ(carrier.at("rating"), "fair");
  EXPECT_GE(carrier.at("mean_delay_ms").get<double>(), kInjectedDelayMs);
  EXPECT_GE(carrier.at("own_delay").get<int>(), kInjectedDelayMs - campus.at("delay").get<int>());
  EXPECT_EQ(segment.at("blame"), "carrier");
  // Ten answers each 120 ms late, all within a millisecond of each other: beyond chance.
  EXPECT_EQ(segment.at("confidence"), "certain");
  // What this machine was doing meanwhile is its own; only known names may appear.
  for (const json& spoiler : segment.at("spoilers")) {
    EXPECT_THAT(spoiler.get<std::string>(), ::testing::AnyOf("weak_wifi", "busy_cpu", "own_traffic"));
  }
}

}  // namespace

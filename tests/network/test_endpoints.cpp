/*
 * Checks the URLs built from a util::Deployment. Fixed paths sit under /dad-ozo/ on web_host,
 * which defaults to port 8000 over http. The realtime address uses realtime_host on port 9000.
 * Configured URLs get parameters appended to them. Campus() sets only web_host, so every other
 * value in these expectations is a default of util::Deployment.
 */
#include "network/endpoints.h"

#include <gtest/gtest.h>

namespace network::endpoints {
namespace {

util::Deployment Campus() {
  util::Deployment deployment;
  deployment.web_host = "web.campus.test";
  return deployment;
}

TEST(Endpoints, FixedEndpointsLiveOnTheWebServer) {
  EXPECT_EQ(RegistrationEndpoint(Campus()), "http://web.campus.test:8000/dad-ozo/reg.php");
  EXPECT_EQ(Registration(Campus(), "52-54-00-12-34-56"),
            "http://web.campus.test:8000/dad-ozo/reg.php?uuid=52-54-00-12-34-56&adapternum=0&mgtport=0");
  // UserAction appends its last argument exactly as given, so the leading '&' in that argument
  // produces the doubled "&&".
  EXPECT_EQ(UserAction(Campus(), "U7F3K2", "click", "&type=hidewindow"),
            "http://web.campus.test:8000/dad-ozo/log.php?uid=U7F3K2&action=click&&type=hidewindow");
  EXPECT_EQ(AccountUpdate(Campus(), "U7F3K2", "100M", "20231234"),
            "http://web.campus.test:8000/dad-ozo/account_update.php?uid=U7F3K2&bandwidth=100M&account=20231234");
  // What the user typed cannot add or cut parameters.
  EXPECT_EQ(AccountUpdate(Campus(), "U7", "10 &x=1", "张&a b"),
            "http://web.campus.test:8000/dad-ozo/account_update.php?uid=U7&bandwidth=10%20%26x%3D1"
            "&account=%E5%BC%A0%26a%20b");
  EXPECT_EQ(AdPage(Campus()), "http://web.campus.test:8000/dad-ozo/ad.php");
  // The pipe-separated hop list goes in as given, trailing pipe included, with no escaping.
  EXPECT_EQ(HopLocations(Campus(), "198.51.100.1|203.0.113.9|"),
            "http://web.campus.test:8000/dad-ozo/ip/ipquery.php?ipstr=198.51.100.1|203.0.113.9|");
}

TEST(Endpoints, FollowTheDeploymentsPort) {
  util::Deployment deployment = Campus();
  deployment.web_port = "8080";
  EXPECT_EQ(AdPage(deployment), "http://web.campus.test:8080/dad-ozo/ad.php");
}

// Every URL built from web_host and web_port follows web_tls; the realtime address follows
// realtime_tls alone.
TEST(Endpoints, TheSwitchesChooseTheSchemes) {
  util::Deployment deployment = Campus();
  deployment.realtime_host = "rt.campus.test";
  EXPECT_EQ(RealtimeServer(deployment), "zel://rt.campus.test:9000");
  deployment.web_tls = true;
  // Turning on web_tls leaves the realtime address unchanged.
  EXPECT_EQ(RealtimeServer(deployment), "zel://rt.campus.test:9000");
  for (const std::string& url :
       {RegistrationEndpoint(deployment), Registration(deployment, "52-54-00-12-34-56"),
        UserAction(deployment, "U1", "click", ""), AccountUpdate(deployment, "U1", "1", "2"), AdPage(deployment),
        HopLocations(deployment, "198.51.100.1|")}) {
    EXPECT_TRUE(url.starts_with("https://web.campus.test:8000/dad-ozo/")) << url;
  }
  deployment.web_tls = false;
  deployment.realtime_tls = true;
  // realtime_tls changes only the realtime scheme, from zel to zels. The web URLs stay on http.
  EXPECT_EQ(RealtimeServer(deployment), "zels://rt.campus.test:9000");
  EXPECT_EQ(AdPage(deployment), "http://web.campus.test:8000/dad-ozo/ad.php");
}

TEST(Endpoints, UserActionHasNoLengthLimitAndNoEscaping) {
  std::string host(300, 'h');
  // The 300-character value, its blank and its '&' all pass through unchanged: UserAction neither
  // escapes nor cuts, unlike AccountUpdate and HopLocations.
  std::string url = UserAction(Campus(), "U1", "click", "&type=tracetest_new&value=" + host + " a&b");
  EXPECT_EQ(url, "http://web.campus.test:8000/dad-ozo/log.php?uid=U1&action=click&&type=tracetest_new&value=" + host +
                     " a&b");
}

TEST(Endpoints, HopLocationsAreCutTo1023Characters) {
  std::string hops;
  // A hundred entries of the form "198.51.100.N|" make a list far longer than the limit. The URL
  // is cut at its 1023rd character wherever that falls, even in the middle of an address.
  for (int i = 0; i < 100; ++i) hops += "198.51.100." + std::to_string(i) + "|";
  std::string url = HopLocations(Campus(), hops);
  EXPECT_EQ(url.size(), 1023u);
  EXPECT_EQ(url, ("http://web.campus.test:8000/dad-ozo/ip/ipquery.php?ipstr=" + hops).substr(0, 1023));
}

// Each configured base already carries a query, so every fragment is appended after a '&' with no
// escaping.
TEST(Endpoints, ConfiguredUrlsGetTheirFragments) {
  const std::string base = "http://web.campus.test:8000/x.php?k=1";
  EXPECT_EQ(VersionQuery(base, "U7F3K2"), base + "&c=U7F3K2");
  EXPECT_EQ(AccountQueryAtStart(base, "2.17.4"), base + "&startup=1&v=2.17.4");
  EXPECT_EQ(AccountQuery(base, "2.17.4"), base + "&v=2.17.4");
  EXPECT_EQ(ResultUpload(base, "RT-1f0c"), base + "&groupid=RT-1f0c");
  // ResultUploadBody only puts "log=" in front; the text, line feed included, is kept as it is.
  EXPECT_EQ(ResultUploadBody("a=1&b=2\n"), "log=a=1&b=2\n");
  EXPECT_EQ(GroupVerdict(base, "7", "RT-1f0c", "download_advance"),
            base + "&gid=7&groupid=RT-1f0c&type=download_advance");
  EXPECT_EQ(kAccountUpdateBody, "flag=manupdate");
}

}  // namespace
}  // namespace network::endpoints

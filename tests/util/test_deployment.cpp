/*
 * Tests the Deployment settings: their defaults, ParseDeployment reading key = value text, and
 * LoadDeployment reading a file. A bad line is reported to the error stream as "file:line:
 * ignored: reason" and skipped. The lines around it still apply, so one mistake does not reset the
 * rest to defaults.
 */
#include "util/deployment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/scratch_dir.h"

namespace util {
namespace {

using ::testing::HasSubstr;

TEST(Deployment, DefaultsStayOnLoopback) {
  Deployment deployment;
  EXPECT_EQ(deployment.web_host, "127.0.0.1");
  EXPECT_EQ(deployment.web_port, "8000");
  EXPECT_EQ(deployment.realtime_host, "127.0.0.1");
  EXPECT_EQ(deployment.realtime_port, "9000");
  EXPECT_EQ(deployment.carrier_resolver, "127.0.0.1");
  EXPECT_EQ(deployment.default_destination, "localhost");
}

TEST(Deployment, ReadsEveryKeyWithCommentsBlanksAndWindowsLineEnds) {
  std::ostringstream errors;
  // Both # and ; start a comment. Spaces around the key, the '=' and the value are trimmed, and a
  // trailing \r is dropped.
  Deployment deployment = ParseDeployment(
      "# campus values\r\n"
      "web_host = web.campus.test\r\n"
      "\r\n"
      "; the realtime server\n"
      "realtime_host=rt.campus.test\n"
      "web_port = 8080\n"
      "realtime_port =9001\n"
      "  carrier_resolver = 198.51.100.53  \n"
      "default_destination = www.campus.test",
      "deploy.ini", errors);
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(deployment.web_host, "web.campus.test");
  EXPECT_EQ(deployment.web_port, "8080");
  EXPECT_EQ(deployment.realtime_host, "rt.campus.test");
  EXPECT_EQ(deployment.realtime_port, "9001");
  EXPECT_EQ(deployment.carrier_resolver, "198.51.100.53");
  EXPECT_EQ(deployment.default_destination, "www.campus.test");
}

TEST(Deployment, ReportsABadLineAndKeepsTheRest) {
  struct Case {
    std::string line, complaint;
  };
  const Case cases[] = {
      {"web_host web.campus.test", "expected key = value"},
      {"web_host =", "empty value"},
      {"web_host = two words", "is not a host name"},
      {"web_port = 80x", "is not a port"},
      {"realtime_port = 0", "is not a port"},
      {"realtime_port = 65536", "is not a port"},
      {"carrier_resolver = dns.campus.test", "is not a dotted IPv4 address"},
      {"carrier_resolver = 198.51.100", "is not a dotted IPv4 address"},
      {"carrier_resolver = 255.255.255.255", "(255.255.255.255 is none)"},
      {"webhost = x", "unknown key \"webhost\""},
      {std::string("carrier_resolver = 198.51.100.53\0junk", 37), "control character 0x00"},
      {std::string("web_host = web.campus.test\0", 27), "control character 0x00"},
      {std::string("web_\0host = x", 13), "control character 0x00"},
      {"web_host = web\x01.campus.test", "control character 0x01"},
  };
  for (const Case& c : cases) {
    std::ostringstream errors;
    Deployment deployment =
        ParseDeployment("default_destination = www.campus.test\n" + c.line + "\nweb_port = 8081\n", "/opt/zel/bin/deploy.ini", errors);
    EXPECT_THAT(errors.str(), HasSubstr("/opt/zel/bin/deploy.ini:2: ignored: ")) << c.line;
    EXPECT_THAT(errors.str(), HasSubstr(c.complaint)) << c.line;
    // The NUL is reported by its hex code and never copied into the message.
    EXPECT_EQ(errors.str().find('\0'), std::string::npos) << c.line;
    EXPECT_EQ(deployment.default_destination, "www.campus.test") << c.line;
    EXPECT_EQ(deployment.web_port, "8081") << c.line;
    // Each key the bad line named keeps its default.
    EXPECT_EQ(deployment.web_host, "127.0.0.1") << c.line;
    EXPECT_EQ(deployment.carrier_resolver, "127.0.0.1") << c.line;
    EXPECT_EQ(deployment.realtime_port, "9000") << c.line;
  }
}

TEST(Deployment, TlsSwitchesAndTheCampusCa) {
  std::ostringstream errors;
  Deployment deployment = ParseDeployment("web_tls = 1\nrealtime_tls=1\ntls_ca = /etc/zel/campus ca.pem\n",
                                          "deploy.ini", errors);
  EXPECT_EQ(errors.str(), "");
  EXPECT_TRUE(deployment.web_tls);
  EXPECT_TRUE(deployment.realtime_tls);
  EXPECT_EQ(deployment.tls_ca, "/etc/zel/campus ca.pem");

  // Without the lines, and with a line that is not understood, everything stays plain.
  EXPECT_FALSE(Deployment{}.web_tls);
  EXPECT_FALSE(Deployment{}.realtime_tls);
  EXPECT_EQ(Deployment{}.tls_ca, "");
  struct Case {
    std::string line, complaint;
  };
  // The TLS switches accept only 0 or 1, and tls_ca must be an absolute file name. Spaces inside
  // the name are kept, as the earlier parse shows.
  const Case cases[] = {
      {"web_tls = yes", "\"yes\" is not 0 or 1"},
      {"realtime_tls = 2", "\"2\" is not 0 or 1"},
      {"web_tls =", "empty value"},
      {"tls_ca = ca.pem", "\"ca.pem\" is not an absolute file name"},
  };
  for (const Case& c : cases) {
    std::ostringstream complaints;
    Deployment ignored = ParseDeployment("web_tls = 0\n" + c.line + "\n", "deploy.ini", complaints);
    // A complaint is exactly one line: file name, line number, "ignored:" and the reason.
    EXPECT_EQ(complaints.str(), "deploy.ini:2: ignored: " + c.complaint + "\n") << c.line;
    EXPECT_FALSE(ignored.web_tls || ignored.realtime_tls) << c.line;
    EXPECT_EQ(ignored.tls_ca, "") << c.line;
  }
}

TEST(Deployment, AMissingFileGivesTheDefaultsSilently) {
  testing_support::ScratchDir dir;
  std::ostringstream errors;
  Deployment deployment = LoadDeployment((dir.path() / "deploy.ini").string(), errors);
  // A missing file gives the defaults and writes nothing.
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(deployment.web_host, "127.0.0.1");
}

TEST(Deployment, LoadsAFile) {
  testing_support::ScratchDir dir;
  std::string path = dir.Write("deploy.ini", "realtime_host = rt2.campus.test\nbogus\n");
  std::ostringstream errors;
  Deployment deployment = LoadDeployment(path, errors);
  EXPECT_EQ(deployment.realtime_host, "rt2.campus.test");
  // The loaded file's own path names the file in messages.
  EXPECT_EQ(errors.str(), path + ":2: ignored: expected key = value\n");
}

}  // namespace
}  // namespace util

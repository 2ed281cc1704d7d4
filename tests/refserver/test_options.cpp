/*
 * Tests ParseOptions, which turns command-line words into ServerOptions or, when it cannot, into
 * an exit code and a message. By default all three listeners are bound to loopback, and each flag
 * is taken as "--name value" or as "--name=value". An error gives code 2 and a message that points
 * at "refserver --help", while --help gives code 0 and the usage text with no options.
 */
#include "refserver/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace refserver {
namespace {

using ::testing::HasSubstr;

TEST(Options, LoopbackDefaultsAndTheProductsTimings) {
  // --db is the only flag the parser requires; everything else has a default.
  const ParsedOptions parsed = ParseOptions({"--db", "server.db"});
  ASSERT_TRUE(parsed.options);
  const ServerOptions& options = *parsed.options;
  EXPECT_EQ(options.web.Text(), "127.0.0.1:8000");
  EXPECT_EQ(options.realtime.Text(), "127.0.0.1:9000");
  EXPECT_EQ(options.admin.Text(), "127.0.0.1:9001");
  EXPECT_EQ(options.database, "server.db");
  EXPECT_TRUE(options.autotask);
  EXPECT_EQ(options.interval, 3600);
  EXPECT_EQ(options.newest_version, "0.0.0");
  EXPECT_EQ(options.package, "");
  EXPECT_EQ(options.heartbeat, std::chrono::milliseconds(15000));
  EXPECT_EQ(options.deadline, std::chrono::milliseconds(40000));
  EXPECT_EQ(options.tls_cert, "");
  EXPECT_EQ(options.admin_token_file, "");
  EXPECT_EQ(options.max_connections, 1000u);
  EXPECT_EQ(options.max_per_address, 128u);
  EXPECT_EQ(options.max_upload, 1024u * 1024);
  EXPECT_EQ(options.upload_quota, 32u * 1024 * 1024);
  EXPECT_EQ(options.refused_log, std::chrono::milliseconds(60000));
}

TEST(Options, EveryFlagWithASpaceOrAnEqualsSign) {
  // Port 0 is accepted; an IPv6 host is written in brackets, stored without them, and given them
  // back by Text().
  const ParsedOptions parsed =
      ParseOptions({"--web", "0.0.0.0:0", "--realtime=[::1]:9100", "--admin", "127.0.0.2:9200", "--db=/tmp/x.db",
                    "--interval", "120", "--autotask", "0", "--newest-version", "1.2.3", "--package", "/tmp/zel.zip",
                    "--heartbeat-ms", "50", "--deadline-ms=400", "--tls-cert", "c.pem", "--tls-key=k.pem",
                    "--admin-token-file", "t", "--max-connections", "10", "--max-per-address", "3",
                    "--max-upload", "2048", "--upload-quota", "0", "--refused-log-ms", "25"});
  ASSERT_TRUE(parsed.options) << parsed.message;
  const ServerOptions& options = *parsed.options;
  EXPECT_EQ(options.web.host, "0.0.0.0");
  EXPECT_EQ(options.web.port, 0);
  EXPECT_EQ(options.realtime.host, "::1");
  EXPECT_EQ(options.realtime.Text(), "[::1]:9100");
  EXPECT_EQ(options.admin.Text(), "127.0.0.2:9200");
  EXPECT_EQ(options.database, "/tmp/x.db");
  EXPECT_EQ(options.interval, 120);
  EXPECT_FALSE(options.autotask);
  EXPECT_EQ(options.newest_version, "1.2.3");
  EXPECT_EQ(options.package, "/tmp/zel.zip");
  EXPECT_EQ(options.heartbeat, std::chrono::milliseconds(50));
  EXPECT_EQ(options.deadline, std::chrono::milliseconds(400));
  EXPECT_EQ(options.tls_cert, "c.pem");
  EXPECT_EQ(options.tls_key, "k.pem");
  EXPECT_EQ(options.admin_token_file, "t");
  EXPECT_EQ(options.max_connections, 10u);
  EXPECT_EQ(options.max_per_address, 3u);
  EXPECT_EQ(options.max_upload, 2048u);
  // An upload quota of 0 is accepted, unlike the other limits, which need at least 1.
  EXPECT_EQ(options.upload_quota, 0u);
  EXPECT_EQ(options.refused_log, std::chrono::milliseconds(25));
}

TEST(Options, AWrongCommandLineSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  const Case cases[] = {
      {{}, "--db FILE is required"},
      {{"--db"}, "--db needs a value"},
      {{"--db", "x", "--port", "1"}, "unknown option \"--port\""},
      {{"--db", "x", "extra"}, "unknown option \"extra\""},
      {{"--db", "x", "--web", "127.0.0.1"}, "is not ADDRESS:PORT"},
      {{"--db", "x", "--web", "127.0.0.1:65536"}, "the port must be a number from 0 to 65535"},
      {{"--db", "x", "--web", "127.0.0.1:80a"}, "the port must be a number"},
      {{"--db", "x", "--web", "localhost:8000"}, "the address must be numeric"},
      {{"--db", "x", "--admin", "0.0.0.0:9001"}, "loopback only"},
      {{"--db", "x", "--admin", "192.168.1.2:9001"}, "loopback only"},
      {{"--db", "x", "--interval", "0"}, "--interval needs a whole number from 1"},
      {{"--db", "x", "--autotask", "yes"}, "--autotask needs 0 or 1"},
      {{"--db", "x", "--newest-version", "v2"}, "numbers joined by dots"},
      {{"--db", "x", "--heartbeat-ms", "-5"}, "--heartbeat-ms needs a whole number"},
      {{"--db="}, "--db needs a file name"},
      {{"--db", "x", "--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together"},
      {{"--db", "x", "--tls-key", "k.pem"}, "--tls-cert and --tls-key go together"},
      {{"--db", "x", "--max-connections", "0"}, "--max-connections needs a whole number from 1"},
      {{"--db", "x", "--max-per-address", "0"}, "--max-per-address needs a whole number from 1"},
      {{"--db", "x", "--max-upload", "0"}, "--max-upload needs a whole number from 1"},
      {{"--db", "x", "--refused-log-ms", "0"}, "--refused-log-ms needs a whole number from 1"},
      {{"--db", "x", "--admin-token-file="}, "--admin-token-file needs a file name"},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = ParseOptions(c.arguments);
    EXPECT_FALSE(parsed.options) << c.says;
    // Every wrong command line ends with exit code 2 and no options.
    EXPECT_EQ(parsed.exit_code, 2) << c.says;
    EXPECT_THAT(parsed.message, HasSubstr(c.says));
    EXPECT_THAT(parsed.message, HasSubstr("refserver --help"));
  }
}

TEST(Options, HelpIsTheUsageAndNoError) {
  // --help wins even after valid flags and gives exit code 0 with no options.
  const ParsedOptions parsed = ParseOptions({"--db", "x", "--help"});
  EXPECT_FALSE(parsed.options);
  EXPECT_EQ(parsed.exit_code, 0);
  EXPECT_EQ(parsed.message, kUsage);
  // The usage text covers the admin endpoints, naming POST /push and the X-Admin-Token header.
  EXPECT_THAT(parsed.message, HasSubstr("POST /push"));
  EXPECT_THAT(parsed.message, HasSubstr("\"X-Admin-Token: TOKEN\""));
}

}  // namespace
}  // namespace refserver

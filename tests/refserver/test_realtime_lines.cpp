// The server's lines as the client's own classifier sees them, and the client's lines as the
// server reads them.
#include "refserver/realtime_lines.h"

#include <gtest/gtest.h>

#include "network/realtime_channel.h"

namespace refserver {
namespace {

using network::ClassifyRealtimeLine;
using network::RealtimeLineKind;

// Strips the single trailing line feed each server line ends with, and fails the test if it is
// missing or another one is inside.
std::string WithoutLineFeed(std::string line) {
  EXPECT_TRUE(line.ends_with('\n')) << line;
  line.pop_back();
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  return line;
}

TEST(RealtimeLines, TheClientClassifiesEveryServerLineAsMeant) {
  EXPECT_EQ(LoginRequestLine(), "{\"type\":\"login\"}\n");
  EXPECT_EQ(HeartbeatLine(), "{\"type\":\"heartbeat\"}\n");
  EXPECT_EQ(ClassifyRealtimeLine(WithoutLineFeed(LoginRequestLine())), RealtimeLineKind::kLogin);
  EXPECT_EQ(ClassifyRealtimeLine(WithoutLineFeed(HeartbeatLine())), RealtimeLineKind::kHeartbeat);
  // Each push type is tried with a URL, an empty value, and a value holding a login type and a
  // newline; the client must still see a push.
  for (const char* type : {"pushtask", "delaytask", "reconfig"}) {
    // Values that would fool a substring search if they were not escaped.
    for (const char* value : {"http://127.0.0.1:8000/dad-ozo/task.php?t=push&uid=U1", "", "\"type\":\"login\"\nx"}) {
      // WithoutLineFeed also proves the newline inside the value was escaped, since only the final
      // one may be left.
      const std::string line = WithoutLineFeed(PushLine(type, value));
      EXPECT_EQ(ClassifyRealtimeLine(line), RealtimeLineKind::kPush) << line;
      EXPECT_TRUE(line.starts_with(std::string("{\"type\":\"") + type + "\",\"value\":\"")) << line;
    }
  }
  // Quotes inside the value are escaped with backslashes within the JSON string.
  EXPECT_EQ(PushLine("pushtask", "http://h/t.php?a=1&b=\"2\""),
            "{\"type\":\"pushtask\",\"value\":\"http://h/t.php?a=1&b=\\\"2\\\"\"}\n");
}

TEST(RealtimeLines, PushTypesAreTheThreeCommands) {
  EXPECT_TRUE(IsPushType("pushtask"));
  EXPECT_TRUE(IsPushType("delaytask"));
  EXPECT_TRUE(IsPushType("reconfig"));
  EXPECT_FALSE(IsPushType("login"));
  // Matching is case-sensitive.
  EXPECT_FALSE(IsPushType("PushTask"));
  EXPECT_FALSE(IsPushType(""));
}

TEST(RealtimeLines, TheClientsLoginAndHeartbeatAreRead) {
  // The client's own LoginAnswer is read back, so the two ends stay in step, quotes in the uid
  // included.
  const ClientLine login = ReadClientLine(WithoutLineFeed(network::LoginAnswer("K7M2X9QA")));
  EXPECT_EQ(login.kind, ClientLine::Kind::kLogin);
  EXPECT_EQ(login.uid, "K7M2X9QA");
  EXPECT_EQ(ReadClientLine(WithoutLineFeed(network::LoginAnswer("a\"b"))).uid, "a\"b");
  EXPECT_EQ(ReadClientLine("{\"type\":\"heartbeat\"}").kind, ClientLine::Kind::kHeartbeat);
  // Anything but a heartbeat or a login with a string value is kOther: no value, a numeric value,
  // an unclosed object, an array or an unknown type.
  for (const char* other : {"", "hello", "{\"type\":\"login\"}", "{\"type\":\"login\",\"value\":7}", "[1,2]",
                            "{\"type\":\"tips\"}", "{\"type\":\"login\",\"value\":\"U1\""}) {
    EXPECT_EQ(ReadClientLine(other).kind, ClientLine::Kind::kOther) << other;
  }
}

}  // namespace
}  // namespace refserver

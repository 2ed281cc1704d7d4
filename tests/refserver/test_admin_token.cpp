/*
 * Tests the admin token helpers: the token file path derived from a database path, a freshly drawn
 * token, writing it for its owner alone, reading an operator's file back under privacy and format
 * rules, and comparing a given token with the configured one. Write and read are checked as a
 * round trip, so a change to the file format has to keep both sides in step.
 */
#include "refserver/admin_token.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_dir.h"

namespace refserver {
namespace {

using ::testing::HasSubstr;
using testing_support::ReadFile;
using testing_support::ScratchDir;

TEST(AdminToken, ANewTokenIsWrittenForItsOwnerAlone) {
  ScratchDir dir;
  // The token file sits beside the database, named by appending ".admin-token" to its path, so
  // "X/server.db" gives "X/server.db.admin-token".
  const std::string file = AdminTokenFileFor((dir.path() / "server.db").string());
  EXPECT_EQ(file, (dir.path() / "server.db.admin-token").string());
  // A file left readable by all is replaced, not written into.
  dir.Write("server.db.admin-token", "old");
  ::chmod(file.c_str(), 0644);
  const std::string token = NewAdminToken();
  EXPECT_THAT(token, ::testing::MatchesRegex("[0-9a-f]{64}"));
  // A second call must give a different token, so each token is drawn anew rather than derived
  // from anything fixed.
  EXPECT_NE(NewAdminToken(), token);
  // An empty string from WriteAdminToken means success; a failure returns a message instead, as
  // the missing directory at the end shows.
  ASSERT_EQ(WriteAdminToken(file, token), "");
  EXPECT_EQ(ReadFile(file), token + "\n");
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // Mode 0600 although the old file was 0644, which is how the test shows the file was replaced
  // and not written into.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadAdminToken(file).token, token);
  EXPECT_THAT(WriteAdminToken((dir.path() / "missing" / "t").string(), token), HasSubstr("cannot write the admin token"));
}

TEST(AdminToken, AnOperatorsFileIsReadOnlyWhenItIsPrivateAndLongEnough) {
  ScratchDir dir;
  struct Case {
    const char* content;
    mode_t mode;
    const char* token;  // empty: refused
    const char* says;
  };
  // Each case writes the file, sets its mode, and expects either the token with its "\n" or "\r\n"
  // stripped or an error holding the given phrase.
  const Case cases[] = {
      {"0123456789abcdef\n", 0600, "0123456789abcdef", ""},
      {"0123456789abcdef\r\n", 0400, "0123456789abcdef", ""},
      {"0123456789abcdef\n", 0640, "", "may be read by others"},
      {"0123456789abcdef\n", 0604, "", "may be read by others"},
      {"0123456789abcde\n", 0600, "", "at least 16 characters"},
      {"0123456789 abcdef\n", 0600, "", "one line without blanks"},
      {"0123456789abcdef\nsecond\n", 0600, "", "one line without blanks"},
  };
  for (const Case& c : cases) {
    const std::string file = dir.Write("token", c.content);
    ::chmod(file.c_str(), c.mode);
    const AdminTokenRead read = ReadAdminToken(file);
    EXPECT_EQ(read.token, c.token) << c.content;
    if (*c.says == '\0') {
      EXPECT_EQ(read.error, "") << c.content;
    } else {
      EXPECT_THAT(read.error, HasSubstr(c.says)) << c.content;
    }
  }
  EXPECT_THAT(ReadAdminToken((dir.path() / "none").string()).error, HasSubstr("cannot read the admin token file"));
}

TEST(AdminToken, OnlyTheSameTokenMatches) {
  // SameToken needs an exact, case-sensitive match of the whole string: a shorter, longer,
  // differently cased or differently started token is refused.
  EXPECT_TRUE(SameToken("0123456789abcdef", "0123456789abcdef"));
  for (const char* given : {"", "0123456789abcde", "0123456789abcdeF", "0123456789abcdef0", "x123456789abcdef"}) {
    EXPECT_FALSE(SameToken(given, "0123456789abcdef")) << given;
  }
  EXPECT_FALSE(SameToken("", ""));  // no token configured lets no one in
}

}  // namespace
}  // namespace refserver

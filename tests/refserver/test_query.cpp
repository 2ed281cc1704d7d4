/*
 * Tests the request-target helpers: SplitTarget cuts at the first "?", QueryValue finds a
 * parameter by name, and PercentDecode undoes "+" and "%XX" escapes while leaving malformed
 * escapes as written.
 */
#include "refserver/query.h"

#include <gtest/gtest.h>

namespace refserver {
namespace {

TEST(Query, SplitsPathAndQuery) {
  const Target target = SplitTarget("/dad-ozo/log.php?uid=U1&action=click&&type=hidewindow");
  EXPECT_EQ(target.path, "/dad-ozo/log.php");
  EXPECT_EQ(target.query, "uid=U1&action=click&&type=hidewindow");
  EXPECT_EQ(SplitTarget("/a").path, "/a");
  EXPECT_EQ(SplitTarget("/a").query, "");
  EXPECT_EQ(SplitTarget("/a?b?c").query, "b?c");
}

TEST(Query, ValuesByNameTheFirstWinning) {
  // Names must match whole, so "ui" finds nothing; a bare name without "=" gives an empty value,
  // not nullopt, and the empty piece between "&&" is skipped.
  const std::string query = "uid=U1&action=click&&type=hidewindow&uid=U2&empty=&bare&ipstr=10.0.0.1|8.8.8.8|";
  EXPECT_EQ(QueryValue(query, "uid"), "U1");
  EXPECT_EQ(QueryValue(query, "type"), "hidewindow");
  EXPECT_EQ(QueryValue(query, "empty"), "");
  EXPECT_EQ(QueryValue(query, "bare"), "");
  EXPECT_EQ(QueryValue(query, "ipstr"), "10.0.0.1|8.8.8.8|");
  EXPECT_EQ(QueryValue(query, "missing"), std::nullopt);
  EXPECT_EQ(QueryValue(query, "ui"), std::nullopt);
  EXPECT_EQ(QueryValue("", "uid"), std::nullopt);
}

TEST(Query, EscapedValuesAreDecoded) {
  // QueryValue decodes the value it returns.
  EXPECT_EQ(QueryValue("value=http%3A%2F%2Fh%3A1%2Ft.php%3Ft%3Dpush%26uid%3DU1", "value"), "http://h:1/t.php?t=push&uid=U1");
  const std::pair<const char*, const char*> cases[] = {
      {"a+b", "a b"}, {"%41%62", "Ab"}, {"%e4%BC%98", "\xE4\xBC\x98"}, {"100%", "100%"}, {"%4", "%4"},
      {"%zz1", "%zz1"}, {"%%41", "%A"}, {"", ""}};
  for (const auto& [raw, decoded] : cases) EXPECT_EQ(PercentDecode(raw), decoded) << raw;
}

}  // namespace
}  // namespace refserver

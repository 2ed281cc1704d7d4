/*
 * Tests that ParseUrl splits text into scheme, host, port and path, and that PercentEncode escapes
 * bytes. The cases show the defaults: the scheme is http when none is given, the port is 80, or
 * 443 for https, and the path is "/". The cases also show that the port is kept as unchecked text.
 */
#include "util/url.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(ParseUrl, SplitsAsTheClientAlwaysHas) {
  struct Case {
    std::string text, scheme, host, port, path;
  };
  const Case cases[] = {
      {"zel://h:9000", "zel", "h", "9000", "/"},
      {"h:8000/a/b.php?x=1", "http", "h", "8000", "/a/b.php?x=1"},
      {"h/a/b", "http", "h", "80", "/a/b"},
      {"http://web.campus.test:8000/dad-ozo/task.php?t=diy&gid=3", "http", "web.campus.test", "8000",
       "/dad-ozo/task.php?t=diy&gid=3"},
      {"https://h/x", "https", "h", "443", "/x"},         // TLS's own port
      {"https://h:8443/x", "https", "h", "8443", "/x"},
      {"http://h:8000", "http", "h", "8000", "/"},         // a port and no path
      {"http://h", "http", "h", "80", "/"},
      {"http://h/a?t=12:30", "http", "h/a?t=12", "30", "/"},  // the first ":" anywhere ends the host
      {"http://h:8000/a:b", "http", "h", "8000", "/a:b"},
      {"h:abc/x", "http", "h", "abc", "/x"},               // the port is a text, never checked
      {"http://:/", "http", "", "", "/"},
      {"", "http", "", "80", "/"},
  };
  // Each part is compared on its own, with the input text streamed after it, so a failure names
  // the case and the part that differs.
  for (const Case& c : cases) {
    Url url = ParseUrl(c.text);
    EXPECT_EQ(url.scheme, c.scheme) << c.text;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.path, c.path) << c.text;
  }
}

// Only ASCII letters, digits and "-._~" pass through unchanged; every other byte becomes '%' and
// two uppercase hex digits.
TEST(PercentEncode, LeavesOnlyUnreservedBytesAsTheyAre) {
  EXPECT_EQ(PercentEncode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(PercentEncode("a b&c=d?e#f%g+h/"), "a%20b%26c%3Dd%3Fe%23f%25g%2Bh%2F");
  // The two-argument constructor keeps the embedded zero byte, which a plain literal would end at.
  EXPECT_EQ(PercentEncode(std::string("\0\xff", 2)), "%00%FF");
  EXPECT_EQ(PercentEncode(""), "");
}

}  // namespace
}  // namespace util

/*
 * Tests IsNewerVersion, which compares a server version string with the running four-part version,
 * and ParseVersionAnswer, which gives a result only when both version and url are present.
 */
#include "config/version_answer.h"

#include <gtest/gtest.h>

namespace config {
namespace {

TEST(IsNewerVersion, ComparesAtMostFourPiecesByTheirLeadingNumbers) {
  const std::array<std::uint16_t, 4> running{2, 17, 4, 0};
  struct Case {
    const char* version;
    bool newer;
  };
  // Each piece is read by its leading number: "2.17.04" equals 2.17.4, "2.17.5beta" reads as
  // 2.17.5, a fifth piece is ignored so "2.17.4.0.9" is not newer, and a piece too large for 16
  // bits still counts as greater.
  for (const Case& c : {Case{"2.17.5", true}, Case{"2.17.04", false}, Case{"2.17.4", false}, Case{"2.17.4.1", true},
                        Case{"3", true}, Case{"2.16.99", false}, Case{"2.17.4.0.9", false}, Case{"2..18", true},
                        Case{"2.17.5beta", true}, Case{"x", false}, Case{"", false}, Case{"2.17.99999999999", true}}) {
    EXPECT_EQ(IsNewerVersion(c.version, running), c.newer) << c.version;
  }
}

TEST(ParseVersionAnswer, NeedsBothAttributes) {
  const auto answer = ParseVersionAnswer("<root version=\"1.2.3\" url=\"http://127.0.0.1/zel.zip\"/>");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->version, "1.2.3");
  EXPECT_EQ(answer->url, "http://127.0.0.1/zel.zip");
  EXPECT_FALSE(ParseVersionAnswer("<root version=\"1.2.3\"/>").has_value());
  EXPECT_FALSE(ParseVersionAnswer("<root url=\"u\"/>").has_value());
  EXPECT_FALSE(ParseVersionAnswer("not xml").has_value());
}

}  // namespace
}  // namespace config

/*
 * Tests version handling for package updates. ReadVersionText reads loosely, ParseManifestVersion
 * reads strictly, and RefusePackageVersion returns an empty string to accept or a reason to
 * refuse.
 */
#include "util/package_manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace util {
namespace {

using ::testing::HasSubstr;

TEST(ReadVersionText, ReadsAsTheServersAnswerIsRead) {
  // Each part gives its leading digits, empty parts are skipped, parts past the fourth are
  // dropped, and large values are capped. For example, "12abc.x" gives 12 and then 0, and 99999999
  // becomes 1 << 20.
  const std::pair<const char*, VersionNumbers> cases[] = {
      {"2.17.5", {2, 17, 5, 0}}, {"2..17", {2, 17, 0, 0}}, {"12abc.x", {12, 0, 0, 0}},
      {"1.2.3.4.5", {1, 2, 3, 4}}, {"", {0, 0, 0, 0}},    {"99999999", {1U << 20, 0, 0, 0}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ReadVersionText(text), expected) << text;
}

TEST(ParseManifestVersion, TakesOneToFourPlainNumbers) {
  // There must be exactly one version key holding one to four parts, each all digits and at most
  // 65535. Anything else, a repeated key included, gives nullopt.
  const std::pair<const char*, std::optional<VersionNumbers>> cases[] = {
      {"version = 1.2.3.4\n", VersionNumbers{1, 2, 3, 4}},
      {"# a comment\r\nname = zel\r\n  version=2.0  \r\n", VersionNumbers{2, 0, 0, 0}},
      {"version = 65535", VersionNumbers{65535, 0, 0, 0}},
      {"", std::nullopt},
      {"name = zel\n", std::nullopt},
      {"version =\n", std::nullopt},
      {"version = 1.2.3.4.5\n", std::nullopt},
      {"version = 1..2\n", std::nullopt},
      {"version = 1.2a\n", std::nullopt},
      {"version = -1\n", std::nullopt},
      {"version = 65536\n", std::nullopt},
      {"version = 1.0\nversion = 9.0\n", std::nullopt},  // which one would be meant?
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseManifestVersion(text), expected) << text;
}

TEST(RefusePackageVersion, OnlyNewerThanRunningAndExactlyTheOffer) {
  const std::array<std::uint16_t, 4> running{2, 17, 4, 0};
  struct Case {
    VersionNumbers version;
    const char* offered;
    const char* refusal;  // empty: accepted
  };
  const Case cases[] = {
      {{2, 17, 5, 0}, "2.17.5", ""},
      {{2, 17, 4, 1}, "2.17.4.1", ""},
      {{3, 0, 0, 0}, "3", ""},
      {{2, 17, 4, 0}, "2.17.4", "is not newer than the installed 2.17.4.0"},
      {{2, 16, 99, 0}, "2.16.99", "is not newer than the installed 2.17.4.0"},
      {{1, 0, 0, 0}, "99", "is not newer"},
      {{2, 17, 5, 0}, "2.17.6", "is not the offered 2.17.6.0"},
      {{2, 17, 6, 0}, "2.17.5", "is not the offered 2.17.5.0"},
  };
  for (const Case& c : cases) {
    const std::string refusal = RefusePackageVersion(c.version, running, c.offered);
    // An empty refusal string means the package was accepted.
    if (std::string(c.refusal).empty()) {
      EXPECT_EQ(refusal, "") << VersionString(c.version);
    } else {
      EXPECT_THAT(refusal, HasSubstr(c.refusal)) << VersionString(c.version);
    }
  }
}

}  // namespace
}  // namespace util

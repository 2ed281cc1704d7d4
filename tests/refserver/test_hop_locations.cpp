/*
 * Tests HopLocations, which maps each non-empty piece of a list split at "|" or "," to "校园网" when
 * it lies in 10/8, 172.16/12 or 192.168/16 and to "未知" otherwise, each answer followed by "|", so
 * an input with no pieces gives "".
 */
#include "refserver/hop_locations.h"

#include <gtest/gtest.h>

namespace refserver {
namespace {

TEST(HopLocations, PrivateRangesAreTheCampusAnythingElseUnknown) {
  struct Case {
    const char* asked;
    const char* answer;
  };
  const Case cases[] = {
      {"10.0.0.1|", "校园网|"},
      {"10.255.255.255|172.16.0.1|172.31.255.254|192.168.3.4|", "校园网|校园网|校园网|校园网|"},
      {"9.255.255.255|11.0.0.1|172.15.255.255|172.32.0.0|192.167.0.1|192.169.0.1|", "未知|未知|未知|未知|未知|未知|"},
      {"203.0.113.9|127.0.0.1|*|not-an-address|", "未知|未知|未知|未知|"},
      {"10.1.1.1||198.51.100.1|", "校园网|未知|"},  // empty pieces are skipped, as the client skips them
      {"10.1.1.1,198.51.100.1", "校园网|未知|"},
      {"", ""},
      {"|||", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HopLocations(c.asked), c.answer) << c.asked;
}

}  // namespace
}  // namespace refserver

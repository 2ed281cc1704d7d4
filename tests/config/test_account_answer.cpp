/*
 * Tests for ParseAccountAnswer and AccountLabel. The account answer holds two blocks that are read
 * independently, each present or absent on its own: the info text, and a level made of a number,
 * an image path and a tooltip. The star value becomes a level between one and ten.
 */
#include "config/account_answer.h"

#include <gtest/gtest.h>

namespace config {
namespace {

std::string Document(const std::string& attributes) { return "<account " + attributes + "/>"; }

constexpr const char* kBlock1 = "info=\"张三 校园网\" id=\"1\" bandwidth=\"100\" area=\"东区\" ";

TEST(AccountAnswer, TheLevelIsTheStarLimitedToOneToTen) {
  struct Case {
    const char* star;
    int level;
  };
  // Star text maps to a level by its leading number, clamped to 1..10: "0", "-3" and "x" all give
  // 1, "12" gives 10, " 7abc" skips the space and stops at the letters to give 7, and a number too
  // big for an int also clamps to 10 instead of failing.
  for (const Case& c : {Case{"4", 4}, Case{"0", 1}, Case{"-3", 1}, Case{"x", 1}, Case{"12", 10}, Case{" 7abc", 7},
                        Case{"99999999999999999999", 10}}) {
    SCOPED_TRACE(c.star);
    const AccountAnswer answer =
        ParseAccountAnswer(Document(std::string(kBlock1) + "star=\"" + c.star + "\" hours=\"35\" free=\"0\""));
    ASSERT_TRUE(answer.level.has_value());
    EXPECT_EQ(answer.level->level, c.level);
    EXPECT_EQ(answer.level->image, "img\\level" + std::to_string(c.level) + ".png");
    EXPECT_EQ(answer.level->tooltip, std::string("已挂机35小时  等级") + c.star) << "the star as the server wrote it";
  }
}

TEST(AccountAnswer, BlocksAreReadIndependently) {
  // With area missing the info block is dropped, but star, hours and free still yield a level, so
  // one bad block never hides the other.
  AccountAnswer no_area = ParseAccountAnswer(Document("info=\"x\" id=\"1\" bandwidth=\"1\" star=\"3\" hours=\"2\" free=\"0\""));
  EXPECT_FALSE(no_area.info.has_value());
  ASSERT_TRUE(no_area.level.has_value());
  EXPECT_EQ(no_area.level->level, 3);

  AccountAnswer no_free = ParseAccountAnswer(Document(std::string(kBlock1) + "star=\"3\" hours=\"2\""));
  EXPECT_EQ(no_free.info, "张三 校园网");
  EXPECT_FALSE(no_free.level.has_value());

  // A cut-off document and a run of 10000 '<' both parse to an answer with neither block, not an
  // error.
  AccountAnswer broken = ParseAccountAnswer("<account info=");
  EXPECT_FALSE(broken.info.has_value());
  EXPECT_FALSE(broken.level.has_value());
  EXPECT_FALSE(ParseAccountAnswer(std::string(10000, '<')).info.has_value());
}

TEST(AccountAnswer, TheLabelHoldsTheTextThenTheUid) {
  EXPECT_EQ(AccountLabel("张三", "U7"), "<f 3>张三<n>用户标识:U7</f>");
  EXPECT_EQ(AccountLabel("", "U7"), "<f 3><n>用户标识:U7</f>");
  // Empty attribute values still count as present: info is an empty string, not nullopt.
  const AccountAnswer empty = ParseAccountAnswer(Document("info=\"\" id=\"\" bandwidth=\"\" area=\"\""));
  EXPECT_EQ(empty.info, "");
}

}  // namespace
}  // namespace config

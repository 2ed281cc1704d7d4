/*
 * Checks that RatingWord and SpeedIcon map a score to a word and an icon by bands. The two band
 * sets have different edges, so one table of scores pins both, with each case sitting just either
 * side of an edge.
 */
#include "ui/score_words.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(RatingWordAndSpeedIcon, FollowTheScoreBands) {
  struct Case {
    int score;
    const char* word;
    const char* icon;
  };
  // Words change above 90, 80, 70 and 60, so 91 is excellent and 90 is good. Icons change at 80,
  // 60 and 10 inclusive, so 80 is L1 and 79 is L2. Negative scores fall into the lowest band of
  // both.
  const Case cases[] = {
      {100, "优秀", "img\\bt_speed_L1.png"}, {91, "优秀", "img\\bt_speed_L1.png"}, {90, "良好", "img\\bt_speed_L1.png"},
      {81, "良好", "img\\bt_speed_L1.png"},  {80, "中等", "img\\bt_speed_L1.png"}, {79, "中等", "img\\bt_speed_L2.png"},
      {71, "中等", "img\\bt_speed_L2.png"},  {70, "一般", "img\\bt_speed_L2.png"}, {61, "一般", "img\\bt_speed_L2.png"},
      {60, "较差", "img\\bt_speed_L2.png"},  {59, "较差", "img\\bt_speed_L3.png"}, {10, "较差", "img\\bt_speed_L3.png"},
      {9, "较差", "img\\bt_speed_L4.png"},   {0, "较差", "img\\bt_speed_L4.png"},  {-3, "较差", "img\\bt_speed_L4.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RatingWord(c.score), c.word) << c.score;
    EXPECT_EQ(SpeedIcon(c.score), c.icon) << c.score;
  }
}

}  // namespace
}  // namespace ui

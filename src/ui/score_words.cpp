/*
 * Maps a 0-to-100 score onto a rating word and a speed icon on scales that break at different
 * points, so 75 is 中等 with the L2 icon.
 */
#include "ui/score_words.h"

namespace ui {

std::string RatingWord(int score) {
  if (score >= 91) return "优秀";
  if (score >= 81) return "良好";
  if (score >= 71) return "中等";
  if (score >= 61) return "一般";
  return "较差";
}

std::string SpeedIcon(int score) {
  if (score <= 9) return "img\\bt_speed_L4.png";
  if (score <= 59) return "img\\bt_speed_L3.png";
  if (score <= 79) return "img\\bt_speed_L2.png";
  return "img\\bt_speed_L1.png";
}

}  // namespace ui

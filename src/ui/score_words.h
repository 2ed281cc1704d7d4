#pragma once
// The words and pictures of a verdict's score, 0 to 100.
#include <string>

namespace ui {

std::string RatingWord(int score);  // 优秀 91+, 良好 81+, 中等 71+, 一般 61+, 较差
std::string SpeedIcon(int score);   // img\bt_speed_L1.png at 80+ ... L4 at 9 and below

}  // namespace ui

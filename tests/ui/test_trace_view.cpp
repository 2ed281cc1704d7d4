/*
 * Tests two trace view helpers: AddHopRow, which appends one row per hop to a list, and
 * HopLocationPieces, which splits a location answer into pieces.
 */
#include "ui/trace_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "uikit/list.h"
#include "uikit/progress.h"

namespace ui {
namespace {

using ::testing::ElementsAre;

// Delays 14, 15, 29 and 30 straddle the bar thresholds: under 15 is good, 15 to 29 not good, and
// 30 or more bad. A delay of -1 shows the timeout text with value 0 and the good bar. Rows
// alternate starting from white, the hop number is the 1-based row index, and the bar's maximum is
// 50.
TEST(AddHopRow, BarsFollowTheDelayAndRowsAlternateFromWhite) {
  struct Case {
    std::int32_t delay;
    const char* bar;
    const char* text;
    int value;
  };
  const Case cases[] = {{14, "img\\progress_fore_good.png", "14毫秒", 14},
                        {15, "img\\progress_fore_nogood.png", "15毫秒", 15},
                        {29, "img\\progress_fore_nogood.png", "29毫秒", 29},
                        {30, "img\\progress_fore_bad.png", "30毫秒", 30},
                        {-1, "img\\progress_fore_good.png", "测试超时", 0}};
  uikit::List list;
  for (const Case& c : cases) AddHopRow(list, "10.0.0.1", c.delay);
  ASSERT_EQ(list.count(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    auto* row = static_cast<uikit::Container*>(list.child(i));
    EXPECT_EQ(row->fixed_height(), 40);
    auto* layout = static_cast<uikit::Container*>(row->child(0));
    EXPECT_EQ(layout->bk_color()->argb, i % 2 == 0 ? 0xFFFFFFFFu : 0xFFF0F0F0u);
    EXPECT_EQ(layout->child(0)->text(), "第" + std::to_string(i + 1) + "跳");
    EXPECT_EQ(layout->child(1)->text(), "10.0.0.1");
    EXPECT_EQ(layout->child(2)->name(), HopLocationName(static_cast<int>(i) + 1));
    EXPECT_EQ(layout->child(2)->text(), "地址查询中...");
    EXPECT_EQ(layout->child(3)->text(), cases[i].text);
    auto* bar = dynamic_cast<uikit::Progress*>(layout->child(4));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->fore_image().file, cases[i].bar);
    EXPECT_EQ(bar->value(), cases[i].value);
    EXPECT_EQ(bar->max(), 50);
  }
}

// Commas and bars both split, empty pieces drop out, and the three-byte prefix before x is
// removed.
TEST(HopLocationPieces, SplitsAtEitherSeparatorAndDropsEmptyPieces) {
  EXPECT_THAT(HopLocationPieces("a,,b"), ElementsAre("a", "b"));
  EXPECT_THAT(HopLocationPieces("|校园网|未知,电信|"), ElementsAre("校园网", "未知", "电信"));
  EXPECT_THAT(HopLocationPieces("\xEF\xBB\xBF" "x"), ElementsAre("x"));
  EXPECT_TRUE(HopLocationPieces("").empty());
  // A cut inside a character leaves no broken text behind.
  const std::string long_answer = std::string(4094, 'a') + "校";
  // The answer is 4097 bytes with the character starting at byte 4094, so the cut falls inside it.
  // The piece must keep all the ASCII bytes and hold none of the character's lead byte.
  const auto pieces = HopLocationPieces(long_answer);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].substr(0, 4094), std::string(4094, 'a'));
  EXPECT_LE(pieces[0].size(), 4094u + 3u);
  EXPECT_EQ(pieces[0].find("\xE6"), std::string::npos) << "no lone lead byte";
}

}  // namespace
}  // namespace ui

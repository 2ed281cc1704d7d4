// The history window over a store the test fills: opened from the tray and the report page, its
// charts follow the chosen span, and an empty history says when figures will come.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "frame_fixture.h"
#include "history_fixture.h"
#include "history/history_store.h"
#include "support/scratch_dir.h"
#include "ui/history_view.h"
#include "uikit/chart.h"

namespace ui::testing {
namespace {

using ::testing::HasSubstr;

constexpr std::int64_t kHour = 3600;

std::size_t PointsBefore(const uikit::Chart& chart, std::int64_t time) {
  std::size_t count = 0;
  for (const uikit::ChartPoint& point : chart.series().front().points) count += point.time < time ? 1 : 0;
  return count;
}

HistoryWindow& OpenFromTray(FrameFixture& f) {
  f.ui.backend.ChooseNextMenuItem(kTrayCommandHistory);
  EXPECT_TRUE(f.ui.backend.ClickTrayIcon(uikit::kTrayRightButtonUp));
  f.ui.loop.DrainPosted();
  EXPECT_NE(f.frame->history_window(), nullptr);
  return *f.frame->history_window();
}

TEST(HistoryWindow, TheTraysEntryShowsTheLastDayAndTheTabsTheWeekAndTheMonth) {
  FrameFixture f;
  FillHistory(f.HistoryDir(), f.wall_time, 3);
  f.Start();
  ASSERT_TRUE(f.AwaitSegmentVerdict());
  HistoryWindow& window = OpenFromTray(f);
  EXPECT_TRUE(window.IsWindowVisible());
  EXPECT_FALSE(f.frame->IsWindowVisible()) << "the main window stays in the tray";
  const std::int64_t now = f.wall_time;
  auto* delay = window.FindControl<uikit::Chart>("delay_chart");
  auto* loss = window.FindControl<uikit::Chart>("loss_chart");
  ASSERT_NE(delay, nullptr);
  ASSERT_NE(loss, nullptr);
  EXPECT_EQ(delay->series().size(), 3u);
  EXPECT_EQ(delay->to(), now);
  EXPECT_EQ(delay->from(), now - 24 * kHour);
  // The start's own tests are kept at `now`; the synthetic ones of the last day are 24.
  EXPECT_EQ(PointsBefore(*delay, now), 24u);
  EXPECT_EQ(delay->unit(), "毫秒");
  EXPECT_EQ(loss->unit(), "%");
  EXPECT_FALSE(delay->marks().empty());
  EXPECT_EQ(delay->marks().front().text, "问题始于运营商网络");
  EXPECT_FALSE(window.FindControl("empty_tip")->visible());
  EXPECT_THAT(window.FindControl("run_0")->text(), HasSubstr("全面测试  良好 88")) << "newest first";
  EXPECT_THAT(window.FindControl("run_1")->text(), HasSubstr("快速测试  较差 60"));

  ASSERT_TRUE(f.ui.backend.Click(window, "tab_week"));
  EXPECT_EQ(window.span(), HistorySpan::kWeek);
  EXPECT_EQ(delay->from(), now - 7 * 24 * kHour);
  EXPECT_EQ(PointsBefore(*delay, now), 72u);
  EXPECT_EQ(delay->max_step(), WindowOf(HistorySpan::kWeek, now).max_step);
  ASSERT_TRUE(f.ui.backend.Click(window, "tab_month"));
  EXPECT_EQ(loss->from(), now - 30 * 24 * kHour);
}

TEST(HistoryWindow, TheReportPagesLinkOpensItOnceAndBringsItBackWithFreshFigures) {
  FrameFixture f;
  f.Start();
  ASSERT_TRUE(f.AwaitSegmentVerdict());
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_history"));
  HistoryWindow* first = f.frame->history_window();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsWindowVisible());
  ASSERT_TRUE(f.ui.backend.Click(*first, "tab_week"));
  // The start's tests reach the history on its writer's thread; asked again, the window reads anew.
  f.frame->session().history()->WaitIdle();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_history"));
  EXPECT_EQ(f.frame->history_window(), first) << "one history window, not one per click";
  EXPECT_EQ(first->span(), HistorySpan::kWeek) << "it keeps the span the user chose";
  EXPECT_TRUE(first->FindControl<uikit::Chart>("delay_chart")->HasData());
  EXPECT_FALSE(first->FindControl("empty_tip")->visible());
  ASSERT_TRUE(f.ui.backend.Click(*first, "closebtn"));
  f.ui.loop.DrainPosted();
  ASSERT_TRUE(first->closed());
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_history"));
  ASSERT_NE(f.frame->history_window(), nullptr);
  EXPECT_FALSE(f.frame->history_window()->closed());
  EXPECT_EQ(f.frame->history_window()->span(), HistorySpan::kDay);
}

TEST(HistoryWindow, AnEmptyHistorySaysWhenTheFirstFiguresWillComeAndCreatesNothing) {
  uikit::testing::Headless ui;
  testing_support::ScratchDir dir;
  const std::string file = (dir.path() / "history" / history::kStoreFileName).string();
  HistoryWindow window(ui.toolkit, file, [] { return std::int64_t{1'700'000'000}; });
  ASSERT_TRUE(window.Create(nullptr, "历史记录", HistoryWindow::kStyle, HistoryWindow::kExStyle));
  EXPECT_TRUE(window.FindControl("empty_tip")->visible());
  EXPECT_EQ(window.FindControl("empty_tip")->text(), kEmptyHistoryText);
  EXPECT_EQ(window.FindControl("run_0")->text(), "还没有评分的应用测试");
  EXPECT_EQ(window.FindControl("run_1")->text(), "");
  EXPECT_FALSE(window.FindControl<uikit::Chart>("delay_chart")->HasData());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "history")) << "reading never creates the history";
}

}  // namespace
}  // namespace ui::testing

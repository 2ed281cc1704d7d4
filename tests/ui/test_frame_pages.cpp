// What goes with a page follows the page shown, whoever chose it: the tab that names it and the
// side panel, whose rating, button and tips are the run's, which no other page shows.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame_fixture.h"
#include "uikit/button.h"

namespace ui::testing {
namespace {

using namespace std::chrono_literals;

class FramePages : public ::testing::Test {
 protected:
  FramePages() {
    f.ServeTaskList();
  }

  // The one tab that is highlighted; empty when none or several are.
  std::string Tab() {
    std::string tab;
    for (const char* name : {"op_report", "op_app", "op_self"}) {
      if (!f.frame->FindControl<uikit::Option>(name)->selected()) continue;
      if (!tab.empty()) return {};
      tab = name;
    }
    return tab;
  }
  bool Shown(const char* name) { return f.ui.backend.IsShown(*f.frame, name); }

  void ShowSelfChosenList() {
    ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_app"));
    ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.session().state().load_state == session::LoadState::kShown; }));
  }
  // A self-chosen run whose first task never ends by itself.
  void StartEndlessRun() {
    f.InstallEngine("ping", "touch " + (f.dir.path() / "started").string() + "; exec sleep 30");
    ShowSelfChosenList();
    ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_test"));
    ASSERT_TRUE(f.ui.loop.RunUntil([&] { return std::filesystem::exists(f.dir.path() / "started"); }));
  }

  FrameFixture f;
};

TEST_F(FramePages, ARefusedTabClickLeavesTheHighlightOnThePageShown) {
  f.Start();
  f.frame->ShowFromTray();
  EXPECT_EQ(Tab(), "op_report");
  StartEndlessRun();
  ASSERT_TRUE(f.session().manual_busy());
  for (const char* refused : {"op_report", "op_self"}) {
    SCOPED_TRACE(refused);
    ASSERT_TRUE(f.ui.backend.Click(*f.frame, refused));
    EXPECT_EQ(f.Page(), kRunPage);
    EXPECT_EQ(Tab(), "op_app");
  }
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_test"));  // 取 消
  EXPECT_EQ(f.Page(), kRunPage);
  EXPECT_EQ(Tab(), "op_app");
}

TEST_F(FramePages, APageBroughtUpByTheClientTakesItsTabAlong) {
  f.Hold("/dad-ozo/task.php");  // the loading page stays until the list is let go
  f.Start(/*autotask=*/true);
  f.frame->ShowFromTray();
  EXPECT_EQ(Tab(), "op_report");
  f.ui.loop.AdvanceBy(60s);  // the count-down's automatic test
  ASSERT_EQ(f.session().state().test_mode, session::TestMode::kAdvanced);
  EXPECT_EQ(f.Page(), kWebTestPage);
  EXPECT_EQ(Tab(), "op_app");
  f.Release();
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.Page() == kRunPage; }));
  EXPECT_EQ(Tab(), "op_app");
  // The trace page is the diagnosis tab's, whichever way it came up.
  f.frame->FindControl<uikit::TabLayout>("switch")->SelectItem(kTracePage);
  EXPECT_EQ(Tab(), "op_self");
}

TEST_F(FramePages, TheRunsButtonAndTipsStayOnTheRunPage) {
  f.Start();
  f.frame->ShowFromTray();
  ShowSelfChosenList();
  EXPECT_TRUE(Shown("bt_test"));
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_report"));
  EXPECT_EQ(f.Page(), kReportPage);
  EXPECT_FALSE(Shown("bt_test")) << "测 试 would run the list out of sight";
  EXPECT_FALSE(f.ui.backend.Click(*f.frame, "bt_test"));
  EXPECT_EQ(f.session().state().test_mode, session::TestMode::kSelfChosenList);

  // Cancelled: the page says so, the report page does not.
  StartEndlessRun();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_test"));
  EXPECT_EQ(f.Text("result_tips"), "测试已取消");
  EXPECT_TRUE(Shown("result_tips"));
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_report"));
  EXPECT_FALSE(Shown("result_tips"));
  EXPECT_FALSE(Shown("result")) << "综合评价 is the run's";
  EXPECT_TRUE(Shown("use"));
  EXPECT_FALSE(Shown("tips"));
  EXPECT_TRUE(Shown("bt_segtest")) << "the report page's own button stays away only while a run is under way";
}

TEST_F(FramePages, AfterARunItsReturnButtonIsOnlyOnItsPage) {
  f.Start();
  f.frame->ShowFromTray();
  ShowSelfChosenList();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "bt_test"));
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.Text("bt_test") == "返回" && !f.session().manual_busy(); }));
  EXPECT_TRUE(Shown("bt_test"));
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "op_report"));
  EXPECT_FALSE(Shown("bt_test")) << "返回 would jump to the application tests";
  // Back on the run's tab a new list loads, and its button comes with it.
  ShowSelfChosenList();
  EXPECT_EQ(f.Text("bt_test"), "测 试");
  EXPECT_TRUE(Shown("bt_test"));
  EXPECT_EQ(Tab(), "op_app");
}

}  // namespace
}  // namespace ui::testing

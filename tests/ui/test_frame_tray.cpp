// The tray icon: how the window comes back, and the only way the client ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame_fixture.h"

namespace ui::testing {
namespace {

using ::testing::HasSubstr;

// Counts the request lines that contain part; a line that holds it twice still counts once.
int CountRequests(FrameFixture& f, const std::string& part) {
  int n = 0;
  for (const auto& line : f.Requests()) n += line.find(part) != std::string::npos;
  return n;
}

TEST(FrameTray, ALeftClickShowsTheWindowAndReportsIt) {
  FrameFixture f;
  f.Start();
  ASSERT_FALSE(f.frame->IsWindowVisible());
  // The tray click is handled through posted messages, so they are drained before the window's
  // state is checked.
  ASSERT_TRUE(f.ui.backend.ClickTrayIcon(uikit::kTrayLeftButtonUp));
  f.ui.loop.DrainPosted();
  EXPECT_TRUE(f.frame->IsWindowVisible());
  EXPECT_TRUE(f.frame->IsWindowActive());
  EXPECT_FALSE(f.frame->hidden());
  ASSERT_TRUE(f.AwaitRequest(std::string("GET /dad-ozo/log.php?uid=") + kUid + "&action=click&&type=showwindow "));
}

// The menu's Show entry shows the window, unlike the left click, and sends no showwindow report.
TEST(FrameTray, TheMenusShowEntryShowsWithoutAReport) {
  FrameFixture f;
  f.Start();
  f.ui.backend.ChooseNextMenuItem(kTrayCommandShow);
  ASSERT_TRUE(f.ui.backend.ClickTrayIcon(uikit::kTrayRightButtonUp));
  f.ui.loop.DrainPosted();
  ASSERT_EQ(f.ui.backend.menus_shown().size(), 1u);
  // The menu order is fixed: Show, History, a separator, then Exit.
  const std::vector<uikit::MenuItem> expected{
      {kTrayCommandShow, "显示"}, {kTrayCommandHistory, "历史记录"}, {kTrayCommandSeparator, "", true},
      {kTrayCommandExit, "退出"}};
  EXPECT_EQ(f.ui.backend.menus_shown()[0], expected);
  EXPECT_TRUE(f.frame->IsWindowVisible());
  EXPECT_FALSE(f.frame->hidden());
  // A report would have been sent at once; the close button's report proves the server listens.
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "closebtn"));
  ASSERT_TRUE(f.AwaitRequest("type=hidewindow"));
  EXPECT_EQ(CountRequests(f, "type=showwindow"), 0);
}

// No item is chosen beforehand, so the menu closes without a pick and the window stays hidden and
// open.
TEST(FrameTray, AMenuClosedWithoutAPickChangesNothing) {
  FrameFixture f;
  f.Start();
  ASSERT_TRUE(f.ui.backend.ClickTrayIcon(uikit::kTrayRightButtonUp));
  f.ui.loop.DrainPosted();
  EXPECT_EQ(f.ui.backend.menus_shown().size(), 1u);
  EXPECT_FALSE(f.frame->IsWindowVisible());
  EXPECT_FALSE(f.frame->closed());
}

// Exit closes the window with kIdOk; the tray icon is gone only once the frame itself has been
// destroyed.
TEST(FrameTray, ExitClosesTheMainWindowAndItsIcon) {
  FrameFixture f;
  f.Start();
  f.ui.backend.ChooseNextMenuItem(kTrayCommandExit);
  ASSERT_TRUE(f.ui.backend.ClickTrayIcon(uikit::kTrayRightButtonUp));
  f.ui.loop.DrainPosted();
  EXPECT_TRUE(f.frame->closed());
  EXPECT_EQ(f.frame->close_code(), uikit::kIdOk);
  f.frame.reset();
  EXPECT_FALSE(f.ui.backend.tray_icon().has_value());
}

// Without a tray the window starts minimised, and the close button minimises it again instead of
// closing it.
TEST(FrameTray, WithoutATrayTheWindowMinimisesInsteadOfHiding) {
  FrameFixture f;
  f.ui.backend.SetTrayAvailable(false);
  f.Start();
  EXPECT_FALSE(f.frame->has_tray_icon());
  EXPECT_EQ(f.frame->GetWindowState(), uikit::WindowState::kMinimized);
  f.frame->ShowFromTray();
  f.frame->Restore();
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "closebtn"));
  f.ui.loop.DrainPosted();
  EXPECT_EQ(f.frame->GetWindowState(), uikit::WindowState::kMinimized);
  EXPECT_FALSE(f.frame->closed());
}

}  // namespace
}  // namespace ui::testing

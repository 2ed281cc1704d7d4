/*
 * Exercises the headless backend that stands in for a desktop. It clicks and types into named
 * controls of a test window, shows modal dialogs that run scripted actions, and drives a tray icon
 * and its menu. Work the backend posts runs when the test drains the loop, so tests drain before
 * checking effects such as messages or a close code.
 */
#include "uikit/headless_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "headless_fixture.h"
#include "uikit/edit.h"

namespace uikit {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Headless;
using testing::TestWindow;

// Draining after ShowWindow runs what showing the window posted, so each test starts from a shown,
// settled window.
void CreateAndShow(Headless& ui, TestWindow& window) {
  ASSERT_TRUE(window.Create(nullptr, "t", 0));
  window.ShowWindow();
  ui.loop.DrainPosted();
}

TEST(HeadlessBackend, ClicksOnlyWhatAUserCouldReach) {
  Headless ui;
  TestWindow window(ui.toolkit);
  CreateAndShow(ui, window);
  struct Case {
    const char* name;
    bool reached;
  };
  const Case cases[] = {
      {"covered", false},    // a label lies over it
      {"hidden", false},
      {"disabled", false},
      {"title", false},      // a label takes no clicks
      {"nosuch", false},
      {"op_b", true},
  };
  for (const Case& c : cases) {
    // Click succeeds only for a visible, enabled, uncovered control that takes clicks. The refused
    // cases leave window.clicks untouched, so op_b is the only click recorded.
    EXPECT_EQ(ui.backend.Click(window, c.name), c.reached) << c.name;
  }
  EXPECT_THAT(window.clicks, ElementsAre("op_b"));
  // Nothing on a hidden or a disabled window.
  window.EnableWindow(false);
  EXPECT_FALSE(ui.backend.Click(window, "op_a"));
  window.EnableWindow(true);
  window.ShowWindow(false);
  EXPECT_FALSE(ui.backend.Click(window, "op_a"));
  EXPECT_THAT(window.clicks, ElementsAre("op_b"));
  // A click at a point goes to whatever is there, as a pointer's would.
  window.ShowWindow();
  // The layout is computed again before rectangles are read, since rect() returns the result of
  // the last layout.
  window.UpdateLayout();
  const Rect covered = window.FindControl("covered")->rect();
  // The label on top catches the point but takes no clicks, so the click reaches nothing rather
  // than the control beneath it.
  EXPECT_EQ(window.ClickAt(covered.Center()), nullptr);
  EXPECT_EQ(window.ClickAt(window.FindControl("cancelbtn")->rect().Center()), window.FindControl("cancelbtn"));
  // Clicking cancel closes the window by posted work, so the close code appears only after this
  // drain.
  ui.loop.DrainPosted();
  EXPECT_EQ(window.close_code(), kIdCancel);
}

TEST(HeadlessBackend, TypesIntoAnEditAndReadsItBack) {
  Headless ui;
  TestWindow window(ui.toolkit);
  CreateAndShow(ui, window);
  EXPECT_TRUE(ui.backend.Type(window, "edit", "100"));
  EXPECT_EQ(ui.backend.TextOf(window, "edit"), "100");
  EXPECT_TRUE(window.FindControl("edit")->focused());
  EXPECT_TRUE(ui.backend.Type(window, "edit", "12345678901234"));
  EXPECT_EQ(ui.backend.TextOf(window, "edit"), "1234567890");  // maxchar 10
  EXPECT_FALSE(ui.backend.Type(window, "title", "x"));          // not an edit
  EXPECT_EQ(ui.backend.TextOf(window, "title"), "测试");
  EXPECT_FALSE(ui.backend.TextOf(window, "nosuch"));
  EXPECT_TRUE(ui.backend.IsShown(window, "edit"));
  EXPECT_FALSE(ui.backend.IsShown(window, "hidden"));
  window.ShowWindow(false);
  EXPECT_FALSE(ui.backend.IsShown(window, "edit"));
  // Hiding the window also hides its controls and refuses typing into them.
  EXPECT_FALSE(ui.backend.Type(window, "edit", "1"));
}

TEST(HeadlessBackend, ModalActionsRunInOrderOnePerLoop) {
  Headless ui;
  TestWindow owner(ui.toolkit);
  CreateAndShow(ui, owner);
  std::vector<int> codes;
  for (int code : {3, 4}) {
    // Queued actions run one per ShowModal, in queue order. The first dialog closes with 3 and the
    // second with 4, and ShowModal returns the code passed to Close.
    ui.backend.WhenModal([code](WindowImplBase& dialog) { dialog.Close(code); });
  }
  for (int i = 0; i < 2; ++i) {
    TestWindow dialog(ui.toolkit, "user-edu.xml", testing::kClientSkin);
    ASSERT_TRUE(dialog.Create(&owner, "UserEdu", 0x96C80000, 0x80));
    codes.push_back(dialog.ShowModal());
  }
  EXPECT_THAT(codes, ElementsAre(3, 4));
}

class TrayWindow : public TestWindow {
 public:
  using TestWindow::TestWindow;
  void InitControls() override {
    TestWindow::InitControls();
    // The icon is added in InitControls, once the window has a handle. The result is null on a
    // desktop without a tray, as the last test shows.
    tray = toolkit().backend().AddTrayIcon(TrayIconSpec{handle(), 1124, 101, "img\\icon.png", "星岚感知"});
  }
  std::unique_ptr<TrayIcon> tray;
};

TEST(HeadlessBackend, TrayIconReportsClicksAndMenuPicksToItsWindow) {
  Headless ui;
  auto window = std::make_unique<TrayWindow>(ui.toolkit);
  CreateAndShow(ui, *window);
  ASSERT_TRUE(window->tray);
  ASSERT_TRUE(ui.backend.tray_icon());
  EXPECT_EQ(ui.backend.tray_icon()->tip, "星岚感知");
  EXPECT_EQ(ui.backend.AddTrayIcon(TrayIconSpec{}), nullptr);  // one icon at a time here

  ASSERT_TRUE(ui.backend.ClickTrayIcon(kTrayLeftButtonUp));
  ASSERT_TRUE(ui.backend.ClickTrayIcon(kTrayRightButtonUp));
  ui.loop.DrainPosted();
  // Each tray click reaches the window after the drain, as a message carrying the two numbers from
  // TrayIconSpec and the kind of click.
  ASSERT_EQ(window->messages.size(), 2u);
  EXPECT_EQ(window->messages[0].id, 1124u);
  EXPECT_EQ(window->messages[0].w, 101u);
  EXPECT_EQ(window->messages[0].l, kTrayLeftButtonUp);
  EXPECT_EQ(window->messages[1].l, kTrayRightButtonUp);

  const std::vector<MenuItem> menu = {{251, "显示"}, {252, "", true}, {250, "退出"}};
  ui.backend.ChooseNextMenuItem(250);
  EXPECT_EQ(window->tray->TrackMenu(menu), 250u);
  // Once the primed id has been used, nothing is chosen and TrackMenu returns 0.
  EXPECT_EQ(window->tray->TrackMenu(menu), 0u);  // a click beside the menu
  EXPECT_THAT(ui.backend.menus_shown(), ElementsAre(menu, menu));
  // The pick also reaches the window as a command whose w is the chosen id, with no drain in
  // between.
  ASSERT_EQ(window->messages.size(), 3u);  // the pick came as a command, the miss as nothing
  EXPECT_EQ(window->messages[2].id, kMsgCommand);
  EXPECT_EQ(window->messages[2].w, 250u);

  window->tray->SetTip("新提示");
  EXPECT_EQ(ui.backend.tray_icon()->tip, "新提示");
  window.reset();  // the icon goes with its window
  EXPECT_FALSE(ui.backend.tray_icon());
  EXPECT_FALSE(ui.backend.ClickTrayIcon(kTrayLeftButtonUp));
}

TEST(HeadlessBackend, ADesktopWithoutATrayGivesNoIcon) {
  Headless ui;
  // The tray is turned off before the window is created, so InitControls gets no icon.
  ui.backend.SetTrayAvailable(false);
  TrayWindow window(ui.toolkit);
  CreateAndShow(ui, window);
  EXPECT_EQ(window.tray, nullptr);
  EXPECT_FALSE(ui.backend.ClickTrayIcon(kTrayLeftButtonUp));
  EXPECT_THAT(ui.backend.menus_shown(), IsEmpty());
}

}  // namespace
}  // namespace uikit

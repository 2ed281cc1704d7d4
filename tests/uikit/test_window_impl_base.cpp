/*
 * Drives WindowImplBase through TestWindow on a headless backend, mostly with a virtual loop whose
 * time moves only when a test advances or drains it. The tests cover the order of creation:
 * controls are built by InitControls during Create, and window init arrives only with the first
 * paint, which a test delivers by draining posted messages after the window is shown. They also
 * cover default clicks, keys and key filters, modal loops with their close codes, disabled owners
 * and nesting, timers, message hooks, layout on resize, lookup by name, centring and activation.
 * TestWindow records events, clicks and messages, and the tests read these back in order.
 */
#include "uikit/window_impl_base.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "headless_fixture.h"
#include "loop/headless_loop.h"
#include "zip_fixture.h"
#include "uikit/button.h"
#include "uikit/message_box.h"

namespace uikit {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::Headless;
using testing::TestWindow;

constexpr std::uint32_t kMainStyle = 0x10CE0000;   // visible, caption, system menu, sizing, minimize box
// CreateAndShow uses this style with the visible bit cleared, so its windows start hidden.
constexpr std::uint32_t kDialogStyle = 0x96CC0000;

// A window created hidden, then shown and painted once.
void CreateAndShow(Headless& ui, TestWindow& window, WindowImplBase* owner = nullptr) {
  // Clearing kVisible keeps the window hidden through Create. The ShowWindow and DrainPosted after
  // it then deliver the first paint, and with it window init.
  ASSERT_TRUE(window.Create(owner, "test", kDialogStyle & ~WindowStyle::kVisible, WindowStyle::kExToolWindow));
  window.ShowWindow();
  ui.loop.DrainPosted();
}

TEST(WindowImplBase, ControlsAreBuiltBeforeInitControlsAndWindowInitComesWithTheFirstPaint) {
  Headless ui;
  TestWindow window(ui.toolkit);
  ASSERT_TRUE(window.Create(nullptr, "星岚校园感知", kMainStyle));
  // Create alone records only init. The visible style shows the window, but window init waits for
  // the posted paint.
  EXPECT_THAT(window.events, ElementsAre("init:hidden:built"));
  EXPECT_TRUE(window.IsWindowVisible());  // the visible style shows it after InitControls
  window.ShowWindow();
  window.ShowWindow(false);
  window.ShowWindow();
  // Several toggles before the drain still yield a single window init.
  ui.loop.DrainPosted();
  EXPECT_THAT(window.events, ElementsAre("init:hidden:built", "windowinit"));
  window.ShowWindow(false);
  window.ShowWindow();
  ui.loop.DrainPosted();
  EXPECT_THAT(window.events, ElementsAre("init:hidden:built", "windowinit"));  // once only
}

TEST(WindowImplBase, AWindowHiddenBeforeItsPaintIsNotInitialized) {
  Headless ui;
  TestWindow window(ui.toolkit);
  ASSERT_TRUE(window.Create(nullptr, "t", kMainStyle));
  // Hidden again before any drain, the window gets no paint, so no window init.
  window.ShowWindow(false);
  ui.loop.DrainPosted();
  EXPECT_THAT(window.events, ElementsAre("init:hidden:built"));
  // Showing without activation is enough for the paint to bring window init.
  window.ShowWindow(true, false);
  ui.loop.DrainPosted();
  EXPECT_THAT(window.events, ElementsAre("init:hidden:built", "windowinit"));
}

TEST(WindowImplBase, MissingSkinFileStillMakesAWindowWithoutControls) {
  Headless ui;
  TestWindow missing_file(ui.toolkit, "nosuch.xml");
  TestWindow missing_archive(ui.toolkit, "frame.xml", 999);
  for (TestWindow* window : {&missing_file, &missing_archive}) {
    ASSERT_TRUE(window->Create(nullptr, "t", 0));
    // Create still succeeds, but init sees no tree: its event ends in "empty" rather than "built".
    EXPECT_THAT(window->events, ElementsAre("init:hidden:empty"));
    EXPECT_EQ(window->FindControl("closebtn"), nullptr);
  }
}

TEST(WindowImplBase, DefaultClickHandling) {
  struct Case {
    const char* name;
    bool closed;
    int code;
    WindowState state;
  };
  const Case cases[] = {
      {"closebtn", true, kIdOk, WindowState::kNormal},
      {"cancelbtn", true, kIdCancel, WindowState::kNormal},
      {"minbtn", false, 0, WindowState::kMinimized},
      {"maxbtn", false, 0, WindowState::kMaximized},
      {"dup", false, 0, WindowState::kNormal},  // any other name: nothing
  };
  // Each case gets a fresh Headless and window, because a closed window cannot take the next
  // click.
  for (const Case& c : cases) {
    Headless ui;
    TestWindow window(ui.toolkit);
    CreateAndShow(ui, window);
    ASSERT_TRUE(ui.backend.Click(window, c.name)) << c.name;
    ui.loop.DrainPosted();
    EXPECT_THAT(window.clicks, ElementsAre(c.name));
    EXPECT_EQ(window.closed(), c.closed) << c.name;
    EXPECT_EQ(window.close_code(), c.code) << c.name;
    EXPECT_EQ(window.GetWindowState(), c.state) << c.name;
    // closebtn and cancelbtn close and destroy the window with kIdOk and kIdCancel. minbtn and
    // maxbtn only change the state, and dup does nothing.
    EXPECT_EQ(window.IsWindowVisible(), !c.closed) << c.name;
    EXPECT_EQ(window.handle().Alive(), !c.closed) << c.name;
  }
  Headless ui;
  TestWindow window(ui.toolkit);
  CreateAndShow(ui, window);
  // The window is maximised first so that restorebtn has a state to return from.
  window.Maximize();
  ASSERT_TRUE(ui.backend.Click(window, "restorebtn"));
  EXPECT_EQ(window.GetWindowState(), WindowState::kNormal);
}

TEST(WindowImplBase, EscClosesWithCodeTwoAndEnterDoesNothing) {
  Headless ui;
  TestWindow window(ui.toolkit);
  CreateAndShow(ui, window);
  // Enter is pressed and drained, but the window stays open because nothing is bound to it by
  // default.
  ASSERT_TRUE(ui.backend.PressKey(window, kKeyReturn));
  ui.loop.DrainPosted();
  EXPECT_FALSE(window.closed());
  ASSERT_TRUE(ui.backend.PressKey(window, kKeyEscape, /*alt=*/true));  // Alt+Esc is not Esc
  ui.loop.DrainPosted();
  EXPECT_FALSE(window.closed());
  ASSERT_TRUE(ui.backend.PressKey(window, kKeyEscape));
  ui.loop.DrainPosted();
  EXPECT_TRUE(window.closed());
  EXPECT_EQ(window.close_code(), kIdCancel);
  EXPECT_FALSE(ui.backend.PressKey(window, kKeyEscape));  // nothing left to press on
}

TEST(WindowImplBase, KeyFiltersSeeKeysFirstAndMayStopTheDefault) {
  Headless ui;
  TestWindow window(ui.toolkit);
  CreateAndShow(ui, window);
  std::vector<std::string> seen;
  // As the main window does: Esc never closes; Enter acts and goes on.
  window.InstallKeyFilter([&](const KeyEvent& key) {
    seen.push_back(std::to_string(key.key) + (key.alt ? "+alt" : ""));
    return key.key == kKeyEscape;
  });
  ui.backend.PressKey(window, kKeyEscape);
  ui.backend.PressKey(window, kKeyReturn);
  ui.backend.PressKey(window, 'T', true);
  ui.loop.DrainPosted();
  EXPECT_FALSE(window.closed());
  // The recorded codes are 27 for Esc, 13 for Enter and 84 for 'T', in the order pressed.
  EXPECT_THAT(seen, ElementsAre("27", "13", "84+alt"));
}

TEST(WindowImplBase, ClickOnACheckBoxOrOptionIsNotifiedBeforeItsStateChanges) {
  Headless ui;
  TestWindow window(ui.toolkit);
  CreateAndShow(ui, window);
  std::vector<std::string> at_click;
  window.on_click = [&](const std::string& name, Control& sender) {
    auto* option = dynamic_cast<Option*>(&sender);
    // Reads the selection at the moment of notification, before the click changes it.
    at_click.push_back(name + (option && option->selected() ? " ticked" : " clear"));
    return true;
  };
  ASSERT_TRUE(ui.backend.Click(window, "check_tid_7"));
  ASSERT_TRUE(ui.backend.Click(window, "check_tid_7"));
  ASSERT_TRUE(ui.backend.Click(window, "op_b"));
  // The check box starts ticked: the first click sees "ticked" and clears it, the second sees
  // "clear" and ticks it again. op_b is seen clear and then becomes selected, which clears op_a.
  EXPECT_THAT(at_click, ElementsAre("check_tid_7 ticked", "check_tid_7 clear", "op_b clear"));
  EXPECT_TRUE(window.FindControl<CheckBox>("check_tid_7")->selected());
  EXPECT_TRUE(window.FindControl<Option>("op_b")->selected());
  EXPECT_FALSE(window.FindControl<Option>("op_a")->selected());
}

TEST(WindowImplBase, ModalDialogReturnsItsCloseCodeWhileTheOwnerIsDisabled) {
  Headless ui;
  TestWindow owner(ui.toolkit);
  CreateAndShow(ui, owner);
  TestWindow dialog(ui.toolkit, "question.xml", testing::kClientSkin);
  ASSERT_TRUE(dialog.Create(&owner, "Question", kDialogStyle, WindowStyle::kExToolWindow));
  bool owner_enabled_inside = true;
  bool owner_click_taken = true;
  // The callback runs inside the modal loop while the dialog is up, so it sees the owner in its
  // disabled state.
  ui.backend.WhenModal([&](WindowImplBase& shown) {
    EXPECT_EQ(&shown, &dialog);
    owner_enabled_inside = owner.IsWindowEnabled();
    owner_click_taken = ui.backend.Click(owner, "closebtn");
    shown.Close(7);
  });
  EXPECT_EQ(dialog.ShowModal(), 7);
  EXPECT_FALSE(owner_enabled_inside);
  EXPECT_FALSE(owner_click_taken);
  EXPECT_TRUE(owner.IsWindowEnabled());
  EXPECT_TRUE(owner.IsWindowActive());
  EXPECT_FALSE(owner.closed());
  EXPECT_TRUE(dialog.closed());
  EXPECT_FALSE(dialog.IsWindowVisible());
  EXPECT_THAT(dialog.events, ElementsAre("init:hidden:built", "windowinit"));  // shown by its visible style
  // Controls stay readable after the close; the window takes no more messages.
  EXPECT_NE(dialog.FindControl("ie"), nullptr);
  // A closed handle refuses posted messages.
  EXPECT_FALSE(dialog.handle().Post(1224));
}

TEST(WindowImplBase, ModalDialogWithTheDefaultClickAndEsc) {
  struct Case {
    std::function<void(Headless&, WindowImplBase&)> act;
    int code;
  };
  const Case cases[] = {
      {[](Headless& ui, WindowImplBase& d) { EXPECT_TRUE(ui.backend.Click(d, "closebtn")); }, kIdOk},
      {[](Headless& ui, WindowImplBase& d) { EXPECT_TRUE(ui.backend.PressKey(d, kKeyEscape)); }, kIdCancel},
  };
  for (const Case& c : cases) {
    Headless ui;
    TestWindow owner(ui.toolkit);
    CreateAndShow(ui, owner);
    TestWindow dialog(ui.toolkit, "question.xml", testing::kClientSkin);
    ASSERT_TRUE(dialog.Create(&owner, "Question", kDialogStyle, WindowStyle::kExToolWindow));
    ui.backend.WhenModal([&](WindowImplBase& shown) { c.act(ui, shown); });
    // closebtn ends the modal loop with kIdOk and Esc ends it with kIdCancel, the same codes as in
    // the non-modal test.
    EXPECT_EQ(dialog.ShowModal(), c.code);
  }
}

TEST(WindowImplBase, ModalLoopRunsTimersInVirtualTime) {
  // As the registration dialog: a tick every 2 s appends a dot, the third tick closes.
  Headless ui;
  TestWindow owner(ui.toolkit);
  CreateAndShow(ui, owner);
  TestWindow dialog(ui.toolkit, "RegInit.xml", testing::kClientSkin);
  ASSERT_TRUE(dialog.Create(&owner, "RegInit", kDialogStyle, WindowStyle::kExToolWindow));
  int ticks = 0;
  dialog.on_window_init = [&] { dialog.SetTimer(1, 2000ms); };
  dialog.on_message = [&](const loop::Message& message, bool&) -> std::intptr_t {
    if (message.id == kMsgTimer && message.w == 1) {
      Control* msg = dialog.FindControl("msg");
      msg->SetText(msg->text() + ".");
      if (++ticks == 3) dialog.Close(kIdOk);
    }
    return 0;
  };
  const auto start = ui.loop.Now();
  EXPECT_EQ(dialog.ShowModal(), kIdOk);
  // Three ticks of 2000 ms move the virtual clock by exactly 6000 ms.
  EXPECT_EQ(ui.loop.Now() - start, 6000ms);
  EXPECT_EQ(dialog.FindControl("msg")->text(), "正在下载配置...");
  // Its timer died with it.
  ui.loop.AdvanceBy(10s);
  EXPECT_EQ(ticks, 3);
}

TEST(WindowImplBase, TheTreeIsLaidOutAgainWhenTheWindowSystemResizesTheWindow) {
  Headless ui;
  TestWindow window(ui.toolkit);
  CreateAndShow(ui, window);
  // A TestWindow with no other size is laid out at 400 by 300.
  EXPECT_EQ(window.LaidOutRoot()->rect(), (Rect{0, 0, 400, 300}));
  window.native()->Move(Rect{50, 50, 550, 450});
  EXPECT_EQ(window.LaidOutRoot()->rect(), (Rect{0, 0, 500, 400}));
  // The point lies 20 pixels from the new right edge. Finding closebtn there shows that the button
  // follows the right edge when the window grows.
  EXPECT_EQ(window.ClickTargetAt(Point{480, 15}), window.FindControl("closebtn"));
}

TEST(WindowImplBase, ClosingAnOuterModalNeverEndsTheInnerOne) {
  // A dialog A opens a message-box-like dialog B; A is closed from a timer while B is up. B
  // must stay up until its own close, and A's modal call returns A's own code after that.
  Headless ui;
  TestWindow owner(ui.toolkit);
  CreateAndShow(ui, owner);
  TestWindow outer(ui.toolkit, "question.xml", testing::kClientSkin);
  TestWindow inner(ui.toolkit, "question.xml", testing::kClientSkin);
  ASSERT_TRUE(outer.Create(&owner, "A", kDialogStyle, WindowStyle::kExToolWindow));
  ASSERT_TRUE(inner.Create(&outer, "B", kDialogStyle, WindowStyle::kExToolWindow));
  int inner_code = 0;
  bool inner_open_after_outer_closed = false;
  outer.on_message = [&](const loop::Message& message, bool&) -> std::intptr_t {
    if (message.id == kMsgTimer && message.w == 1) {
      outer.KillTimer(1);
      outer.Close(5);
      inner.SetTimer(2, 1000ms);
    }
    return 0;
  };
  inner.on_message = [&](const loop::Message& message, bool&) -> std::intptr_t {
    if (message.id == kMsgTimer && message.w == 2) {
      inner_open_after_outer_closed = outer.closed() && !inner.closed();
      inner.KillTimer(2);
      inner.Close(9);
    }
    return 0;
  };
  ui.backend.WhenModal([&](WindowImplBase&) {
    outer.SetTimer(1, 1000ms);
    inner_code = inner.ShowModal();
  });
  // The outer timer fires at 1 s and closes the outer dialog with code 5. It then starts the inner
  // timer, which fires a second later, finds the outer dialog closed and closes the inner one with
  // code 9. Only after that does the outer ShowModal return.
  EXPECT_EQ(outer.ShowModal(), 5);
  EXPECT_EQ(inner_code, 9);
  EXPECT_TRUE(inner_open_after_outer_closed);
  EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST(WindowImplBase, AQuitRequestEndsTheModalLoopAndIsPassedOn) {
  Headless ui;
  TestWindow owner(ui.toolkit);
  CreateAndShow(ui, owner);
  TestWindow dialog(ui.toolkit, "question.xml", testing::kClientSkin);
  ASSERT_TRUE(dialog.Create(&owner, "Question", kDialogStyle));
  ui.backend.WhenModal([&](WindowImplBase&) { ui.loop.Quit(0); });
  // A quit gives -1 rather than a close code, and the dialog is closed all the same.
  EXPECT_EQ(dialog.ShowModal(), -1);
  EXPECT_TRUE(dialog.closed());
  EXPECT_TRUE(owner.IsWindowEnabled());
  // The loop outside sees the request at once.
  EXPECT_EQ(ui.loop.Run(), 0);
}

TEST(WindowImplBase, OnWindowMessageComesFirstAndMaySkipTheDefault) {
  Headless ui;
  TestWindow window(ui.toolkit);
  CreateAndShow(ui, window);
  // Like the main window, whose close button hides it instead.
  window.on_message = [&](const loop::Message& message, bool& handled) -> std::intptr_t {
    if (message.id == kMsgClose) {
      // Setting handled skips the default close, and the 1 returned here becomes the result of
      // Send further down.
      handled = true;
      window.ShowWindow(false);
      return 1;
    }
    return 0;
  };
  window.handle().Post(1135);
  ui.backend.Click(window, "closebtn");
  ui.loop.DrainPosted();
  EXPECT_FALSE(window.closed());
  EXPECT_FALSE(window.IsWindowVisible());
  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_EQ(window.messages[0].id, 1135u);
  EXPECT_EQ(window.messages[1].id, kMsgClose);
  // The default close from closebtn carries kIdOk in w.
  EXPECT_EQ(window.messages[1].w, static_cast<std::uintptr_t>(kIdOk));
  EXPECT_EQ(window.handle().Send(kMsgClose, 5), 1);
}

TEST(WindowImplBase, TimersByIdReachOnWindowMessage) {
  Headless ui;
  TestWindow window(ui.toolkit);
  CreateAndShow(ui, window);
  window.SetTimer(7, 1000ms);
  window.SetTimer(9, 15000ms);
  // Timer 7 fires at 1000, 2000 and 3000 ms before it is killed. Timer 9 fires once at 15000 ms,
  // because its next tick would be at 30000, past the 23000 reached.
  ui.loop.AdvanceBy(3000ms);
  window.KillTimer(7);
  ui.loop.AdvanceBy(20000ms);
  std::vector<std::uintptr_t> fired;
  for (const loop::Message& message : window.messages) {
    if (message.id == kMsgTimer) fired.push_back(message.w);
  }
  EXPECT_THAT(fired, ElementsAre(7, 7, 7, 9));
  window.Close();
  ui.loop.DrainPosted();
  window.SetTimer(1, 10ms);  // a closed window sets no timers
  ui.loop.AdvanceBy(1000ms);
  // The close stays the last message, since nothing fired after it.
  EXPECT_EQ(window.messages.back().id, kMsgClose);
}

TEST(WindowImplBase, FindControlReturnsTheFirstInLayoutOrder) {
  Headless ui;
  TestWindow window(ui.toolkit);
  ASSERT_TRUE(window.Create(nullptr, "t", 0));
  ASSERT_NE(window.FindControl("dup"), nullptr);
  EXPECT_EQ(window.FindControl("dup")->text(), "first");
  EXPECT_NE(window.FindControl<Button>("dup"), nullptr);
  // A typed lookup matches only the name with that class, so a Button named "dup" is no Option.
  EXPECT_EQ(window.FindControl<Option>("dup"), nullptr);  // typed: another kind is no match
  EXPECT_EQ(window.FindControl("nosuch"), nullptr);
}

TEST(WindowImplBase, CentresOnTheOwnerOrTheWorkAreaAndStaysInside) {
  struct Case {
    Rect work_area;
    std::optional<Rect> owner;
    Rect expected;
  };
  // Window rectangles are for a 400 by 300 window. With the 816 by 560 owner at 100,100, the
  // centre is 508,380, which gives 308,230 to 708,530.
  const Case cases[] = {
      {{0, 0, 1920, 1040}, std::nullopt, {760, 370, 1160, 670}},
      {{0, 0, 1920, 1040}, Rect{100, 100, 916, 660}, {308, 230, 708, 530}},
      {{0, 0, 1920, 1040}, Rect{1700, 900, 2516, 1460}, {1520, 740, 1920, 1040}},  // kept inside
      {{0, 0, 300, 200}, std::nullopt, {0, 0, 400, 300}},                            // too large: top left
  };
  for (const Case& c : cases) {
    testing_support::VirtualLoop loop;
    HeadlessBackend backend(loop, c.work_area);
    Toolkit toolkit(backend);
    // Each case builds its own loop, backend and toolkit, so the work area can change per case,
    // and registers a small test skin for TestWindow.
    toolkit.AddZipResource(testing::kTestSkin, *SkinArchive::Open(testing::MakeZip({{"skin/test.xml", testing::kTestLayout}})));
    TestWindow owner(toolkit);
    TestWindow window(toolkit);
    if (c.owner) {
      ASSERT_TRUE(owner.Create(nullptr, "owner", 0));
      owner.native()->Move(*c.owner);
    }
    ASSERT_TRUE(window.Create(c.owner ? &owner : nullptr, "t", 0));
    window.CenterWindow();
    EXPECT_EQ(window.GetWindowRect(), c.expected);
  }
}

TEST(WindowImplBase, ShowWithOrWithoutActivation) {
  Headless ui;
  TestWindow window(ui.toolkit);
  ASSERT_TRUE(window.Create(nullptr, "t", 0));
  EXPECT_FALSE(window.IsWindowVisible());
  window.ShowWindow(true, false);
  EXPECT_TRUE(window.IsWindowVisible());
  EXPECT_FALSE(window.IsWindowActive());
  window.ShowWindow(true, true);
  EXPECT_TRUE(window.IsWindowActive());
  window.ShowWindow(false);
  EXPECT_FALSE(window.IsWindowVisible());
  EXPECT_FALSE(window.IsWindowActive());
}

TEST(WindowImplBase, ARealTimeLoopRunsAWindowForCommandLineRuns) {
  loop::HeadlessLoop loop;
  HeadlessBackend backend(loop);
  Toolkit toolkit(backend);
  toolkit.AddZipResource(testing::kClientSkin, *SkinArchive::Open(EmbeddedSkinZip()));
  TestWindow window(toolkit, "RegInit.xml", testing::kClientSkin);
  ASSERT_TRUE(window.Create(nullptr, "RegInit", kDialogStyle));
  // On the real-time loop the 5 ms timer fires in wall time, and its message closes the dialog so
  // ShowModal returns.
  window.on_window_init = [&] { window.SetTimer(1, 5ms); };
  window.on_message = [&](const loop::Message& message, bool&) -> std::intptr_t {
    if (message.id == kMsgTimer) window.Close(kIdOk);
    return 0;
  };
  EXPECT_EQ(window.ShowModal(), kIdOk);
  EXPECT_THAT(window.events, ElementsAre("init:hidden:built", "windowinit"));
}

}  // namespace
}  // namespace uikit

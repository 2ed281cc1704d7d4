/*
 * Drives control trees built from XML layouts and checks what they report to their window: paint
 * and layout requests, notifications, focus and selection. RecordingHost stands in for the window.
 * A tree reaches it through SetHost on the root, and controls added later inherit it. The host
 * logs each notification as its type and sender name, plus a selection mark for options, so tests
 * can assert the exact order of click and selectchanged events. Some tests also cover single
 * controls built with no tree or host.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "uikit/animated_image.h"
#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/edit.h"
#include "uikit/label.h"
#include "uikit/layout_builder.h"
#include "uikit/list.h"
#include "uikit/progress.h"
#include "uikit/web_browser.h"

namespace uikit {
namespace {

using ::testing::ElementsAre;

// Records what the tree tells its window.
class RecordingHost : public ControlHost {
 public:
  // The + or - is read while the notification is being sent. It shows the option's state at that
  // moment, not after the click completes. The optional callback runs after the entry is logged.
  void SendNotify(const Notification& n) override {
    auto* option = dynamic_cast<Option*>(n.sender);
    events.push_back(n.type + ":" + n.sender->name() + (option ? (option->selected() ? "+" : "-") : ""));
    if (on_notify) on_notify(n);
  }
  void SetFocusedControl(Control* control) override { focused = control; }
  Control* focused_control() const override { return focused; }
  void InvalidateLayout() override { ++layout_invalidations; }
  void InvalidatePaint() override { ++paint_invalidations; }
  // Clearing the stored focus when its control is destroyed keeps focused_control from pointing at
  // a deleted control. RemoveAll's test depends on this.
  void ControlDestroyed(Control& control) override {
    if (focused == &control) focused = nullptr;
  }

  std::vector<std::string> events;
  std::function<void(const Notification&)> on_notify;
  Control* focused = nullptr;
  int layout_invalidations = 0;
  int paint_invalidations = 0;
};

// Records a failure and returns null when the XML yields no tree. The returned root is the element
// inside Window, which is why the TabLayout test can cast it directly.
std::unique_ptr<Control> Build(const char* xml) {
  auto built = BuildLayoutFromXml(xml);
  EXPECT_TRUE(built && built->root);
  return built ? std::move(built->root) : nullptr;
}

TEST(Control, EveryChangeOfLookAsksTheWindowToPaintAgain) {
  RecordingHost host;  // outlives the tree, as a window does
  auto root = Build(R"(<Window><VerticalLayout>
      <Label name="label"/><Button name="button"/><Option name="option" group="g"/>
      <Progress name="progress"/><AnimatedImage name="gif"/><Edit name="edit"/>
    </VerticalLayout></Window>)");
  root->SetHost(&host);
  Control* tree = root.get();
  const ImageDescriptor image{"img\\x.png", std::nullopt, std::nullopt};
  // Each entry changes one property and must raise the paint count. Stop comes before Play because
  // the image plays by default, so Play then really changes its state.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"text", [&] { FindControlAs<Label>(tree, "label")->SetText("延时"); }},
      {"enabled", [&] { FindControlAs<Label>(tree, "label")->SetEnabled(false); }},
      {"bkcolor", [&] { FindControlAs<Label>(tree, "label")->SetBkColor(Color{0xFF2D6DB5}); }},
      {"bkcolor2", [&] { FindControlAs<Label>(tree, "label")->SetBkColor2(Color{0xFFF4F7FB}); }},
      {"bordercolor", [&] { FindControlAs<Label>(tree, "label")->SetBorderColor(Color{0xFF000000}); }},
      {"bkimage", [&] { FindControlAs<Label>(tree, "label")->SetBkImage(image); }},
      {"textcolor", [&] { FindControlAs<Label>(tree, "label")->SetTextColor(Color{0xFF0099A8}); }},
      {"font", [&] { FindControlAs<Label>(tree, "label")->SetFont(2); }},
      {"showhtml", [&] { FindControlAs<Label>(tree, "label")->SetShowHtml(true); }},
      {"normalimage", [&] { FindControlAs<Button>(tree, "button")->SetNormalImage(image); }},
      {"hotimage", [&] { FindControlAs<Button>(tree, "button")->SetHotImage(image); }},
      {"selected", [&] { FindControlAs<Option>(tree, "option")->SetSelected(true); }},
      {"selectedimage", [&] { FindControlAs<Option>(tree, "option")->SetSelectedImage(image); }},
      {"value", [&] { FindControlAs<Progress>(tree, "progress")->SetValue(40); }},
      {"foreimage", [&] { FindControlAs<Progress>(tree, "progress")->SetForeImage(image); }},
      {"stop", [&] { FindControlAs<AnimatedImage>(tree, "gif")->Stop(); }},
      {"play", [&] { FindControlAs<AnimatedImage>(tree, "gif")->Play(); }},
      {"typed", [&] { FindControlAs<Edit>(tree, "edit")->TypeText("abc"); }},
      {"attribute", [&] { FindControlAs<Label>(tree, "label")->SetAttribute("textcolor", "FF16548D"); }},
  };
  for (const auto& [what, change] : changes) {
    const int before = host.paint_invalidations;
    change();
    // Any rise passes, since a change may invalidate more than once.
    EXPECT_GT(host.paint_invalidations, before) << what;
  }
}

TEST(TabLayout, SelectsByIndexAndIgnoresIndexesPastTheLastPage) {
  RecordingHost host;  // outlives the tree, as a window does
  auto root = Build(R"(<Window><TabLayout name="switch"><Label name="p0"/><Label name="p1"/><Label name="p2"/></TabLayout></Window>)");
  root->SetHost(&host);
  auto* tabs = dynamic_cast<TabLayout*>(root.get());
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->selected_index(), 0);
  EXPECT_TRUE(tabs->SelectItem(2));
  EXPECT_EQ(tabs->selected_index(), 2);
  // With three pages, indexes 3 and 7 are past the end, and -1 is refused too. These calls send
  // nothing and leave the selection at 2.
  EXPECT_FALSE(tabs->SelectItem(3));
  EXPECT_FALSE(tabs->SelectItem(7));
  EXPECT_FALSE(tabs->SelectItem(-1));
  EXPECT_EQ(tabs->selected_index(), 2);
  // Selecting the page already shown still succeeds and notifies again, so two tabselect events
  // are logged: one for each successful SelectItem.
  EXPECT_TRUE(tabs->SelectItem(2));
  EXPECT_THAT(host.events, ElementsAre("tabselect:switch", "tabselect:switch"));
  std::vector<bool> shown;
  // visible() is each page's own flag, and only the selected page has it set.
  for (std::size_t i = 0; i < tabs->count(); ++i) shown.push_back(tabs->child(i)->visible());
  EXPECT_THAT(shown, ElementsAre(false, false, true));
  // Pages added later are hidden unless they are the selected one.
  auto extra = tabs->Add(std::make_unique<Label>());
  EXPECT_FALSE(extra->visible());
  // Adding the fourth page widened the valid range, so index 3 is now accepted.
  EXPECT_TRUE(tabs->SelectItem(3));
  EXPECT_TRUE(extra->visible());
}

TEST(Option, GroupKeepsOneSelectedAcrossTheTree) {
  auto root = Build(R"(<Window><VerticalLayout>
      <HorizontalLayout><Option name="op_report" group="page" selected="true"/><Option name="op_app" group="page"/></HorizontalLayout>
      <Option name="op_self" group="page"/>
      <Option name="other" group="else" selected="true"/>
    </VerticalLayout></Window>)");
  auto* report = FindControlAs<Option>(root.get(), "op_report");
  auto* app = FindControlAs<Option>(root.get(), "op_app");
  auto* self = FindControlAs<Option>(root.get(), "op_self");
  auto* other = FindControlAs<Option>(root.get(), "other");
  ASSERT_TRUE(report && app && self && other);
  // The group is matched by name across the whole tree, not per container. Selecting op_self
  // clears op_report in a sibling row, while the option in group else keeps its selection. No host
  // is set, so grouping works without one.
  self->SetSelected(true);
  EXPECT_FALSE(report->selected());
  EXPECT_FALSE(app->selected());
  EXPECT_TRUE(self->selected());
  EXPECT_TRUE(other->selected());
  // Clicking the selected option of a group leaves it selected.
  self->Activate();
  EXPECT_TRUE(self->selected());
  app->Activate();
  EXPECT_TRUE(app->selected());
  EXPECT_FALSE(self->selected());
}

TEST(Option, ClickIsNotifiedBeforeTheStateChanges) {
  RecordingHost host;  // outlives the tree, as a window does
  auto root = Build(R"(<Window><VerticalLayout>
      <CheckBox name="check_tid_7" selected="true"/><Option name="op_a" group="g"/><Option name="op_b" group="g" selected="true"/>
    </VerticalLayout></Window>)");
  root->SetHost(&host);
  bool state_at_click = false;
  host.on_notify = [&](const Notification& n) {
    // The cast also works for the CheckBox sender because CheckBox is an Option, as the + and -
    // marks in the log show.
    if (n.type == "click") state_at_click = dynamic_cast<Option*>(n.sender)->selected();
  };
  auto* box = FindControlAs<CheckBox>(root.get(), "check_tid_7");
  box->Activate();
  EXPECT_TRUE(state_at_click);
  EXPECT_FALSE(box->selected());
  box->Activate();
  EXPECT_FALSE(state_at_click);
  EXPECT_TRUE(box->selected());
  FindControlAs<Option>(root.get(), "op_a")->Activate();
  // Each activation sends click with the old state and then selectchanged with the new one. In the
  // group, op_b is reported cleared before op_a is reported selected, so no event here finds two
  // options selected.
  EXPECT_THAT(host.events, ElementsAre("click:check_tid_7+", "selectchanged:check_tid_7-", "click:check_tid_7-",
                                       "selectchanged:check_tid_7+", "click:op_a-", "selectchanged:op_b-",
                                       "selectchanged:op_a+"));
}

TEST(Option, AClickHandlerMayRemoveTheClickedBox) {
  RecordingHost host;  // outlives the tree, as a window does
  auto root = Build(R"(<Window><VerticalLayout name="vl_runtest"><HorizontalLayout><CheckBox name="check_tid_1"/></HorizontalLayout></VerticalLayout></Window>)");
  root->SetHost(&host);
  host.on_notify = [&](const Notification& n) {
    // Removing every child destroys the clicked box while its own Activate is still running.
    if (n.type == "click") dynamic_cast<Container*>(root.get())->RemoveAll();
  };
  FindControlAs<CheckBox>(root.get(), "check_tid_1")->Activate();
  EXPECT_EQ(root->FindControl("check_tid_1"), nullptr);
  // Only the click is logged; no selectchanged follows for the destroyed box.
  EXPECT_THAT(host.events, ElementsAre("click:check_tid_1-"));
}

TEST(Button, DisabledControlsIgnoreClicks) {
  RecordingHost host;  // outlives the tree, as a window does
  auto root = Build(R"(<Window><VerticalLayout enabled="false"><Button name="b"/><CheckBox name="c"/></VerticalLayout></Window>)");
  root->SetHost(&host);
  root->FindControl("b")->Activate();
  root->FindControl("c")->Activate();
  // Disabling the layout disables its children as well. Neither the button nor the check box sends
  // anything, and the box's selection stays as it was.
  EXPECT_TRUE(host.events.empty());
  EXPECT_FALSE(FindControlAs<CheckBox>(root.get(), "c")->selected());
}

TEST(Container, FindControlReturnsTheFirstInLayoutOrder) {
  auto root = Build(R"(<Window><VerticalLayout name="root">
      <HorizontalLayout><Label name="dup" text="deep first"/></HorizontalLayout>
      <Label name="dup" text="second"/>
    </VerticalLayout></Window>)");
  ASSERT_NE(root->FindControl("dup"), nullptr);
  // The search goes depth first in child order, so the label nested in the first row wins over its
  // later namesake. The root also matches its own name.
  EXPECT_EQ(root->FindControl("dup")->text(), "deep first");
  EXPECT_EQ(root->FindControl("root"), root.get());
  EXPECT_EQ(root->FindControl(""), nullptr);  // the unnamed row is not found by an empty name
}

TEST(Container, RemoveAllDestroysChildrenAndForgetsFocus) {
  RecordingHost host;  // outlives the tree, as a window does
  auto root = Build(R"(<Window><VerticalLayout name="vl_runtest"><Edit name="e"/><Label name="l"/></VerticalLayout></Window>)");
  root->SetHost(&host);
  root->FindControl("e")->SetFocus();
  EXPECT_TRUE(root->FindControl("e")->focused());
  auto* container = dynamic_cast<Container*>(root.get());
  const int before = host.layout_invalidations;
  // RemoveAll destroys the focused edit, the host's ControlDestroyed hook clears the stored focus,
  // and the emptied container asks for a new layout.
  container->RemoveAll();
  EXPECT_EQ(container->count(), 0u);
  EXPECT_EQ(host.focused, nullptr);
  EXPECT_GT(host.layout_invalidations, before);
  // Children added later belong to the same window.
  Control* added = container->Add(std::make_unique<Label>());
  EXPECT_EQ(added->host(), &host);
  EXPECT_EQ(added->parent(), container);
  EXPECT_TRUE(container->Remove(added));
  // Remove reports whether the control was a child, so the second call finds nothing and returns
  // false.
  EXPECT_FALSE(container->Remove(added));
}

TEST(Control, ShownOnlyWhenEveryAncestorIsVisible) {
  auto root = Build(R"(<Window><VerticalLayout><VerticalLayout name="panel" visible="false"><Label name="score"/></VerticalLayout></VerticalLayout></Window>)");
  Control* score = root->FindControl("score");
  // visible() is the label's own flag, true by default. IsShown also checks every ancestor, and
  // the hidden panel fails that check.
  EXPECT_TRUE(score->visible());
  EXPECT_FALSE(score->IsShown());
  root->FindControl("panel")->SetVisible(true);
  EXPECT_TRUE(score->IsShown());
}

TEST(Edit, TypingIsCutToMaxCharsAndNotified) {
  RecordingHost host;  // outlives the tree, as a window does
  auto root = Build(R"(<Window><VerticalLayout><Edit name="EditAccount" maxchar="4"/><Edit name="ro" readonly="true" text="fixed"/></VerticalLayout></Window>)");
  root->SetHost(&host);
  auto* edit = FindControlAs<Edit>(root.get(), "EditAccount");
  // maxchar 4 keeps the first four of the six characters. TypeText reports success and focuses the
  // edit, as a user's typing would.
  EXPECT_TRUE(edit->TypeText("帐户名称很长"));
  EXPECT_EQ(edit->text(), "帐户名称");  // characters, not bytes
  EXPECT_TRUE(edit->focused());
  // A read-only edit refuses typed text, returns false and keeps its text.
  EXPECT_FALSE(FindControlAs<Edit>(root.get(), "ro")->TypeText("x"));
  EXPECT_EQ(root->FindControl("ro")->text(), "fixed");
  edit->SetText("program");  // text set by the program is not notified
  // Only the one accepted TypeText is notified; the refused typing and the program's SetText add
  // nothing to the log.
  EXPECT_THAT(host.events, ElementsAre("textchanged:EditAccount"));
}

TEST(Progress, ValueOutsideTheRangeShowsItsEnds) {
  Progress bar;
  bar.ApplyAttributeList("max=\"50\" min=\"0\" foreimage=\"file='img\\progress_fore_good.png'\" isstretchfore=\"FALSE\"");
  EXPECT_FALSE(bar.stretch_fore());
  EXPECT_EQ(bar.fore_image().file, "img\\progress_fore_good.png");
  // With the range 0 to 50, a value of 14 gives 14 / 50 = 0.28. Values of -1 and 120 are clamped
  // to 0 and 1 in Fraction only, and value() still returns what was set.
  const std::pair<int, double> cases[] = {{-1, 0.0}, {0, 0.0}, {14, 0.28}, {50, 1.0}, {120, 1.0}};
  for (auto [value, fraction] : cases) {
    bar.SetValue(value);
    EXPECT_DOUBLE_EQ(bar.Fraction(), fraction) << value;
    EXPECT_EQ(bar.value(), value);
  }
}

TEST(WebBrowser, NavigatesThroughItsEventHandler) {
  class Handler : public WebBrowserEventHandler {
   public:
    // Refuses only the blocked address and lets every other one through.
    bool BeforeNavigate(std::string_view url) override {
      asked.emplace_back(url);
      return url != "http://blocked/";
    }
    void NavigateComplete(std::string_view url) override { loaded.emplace_back(url); }
    std::vector<std::string> asked, loaded;
  };
  WebBrowser ie;
  ie.Navigate("about:blank");  // no handler: goes through
  Handler handler;
  ie.SetEventHandler(&handler);
  ie.Navigate("res:///opt/zel/bin/zel/loadingtask.html");
  ie.Navigate("http://blocked/");
  // A refused navigation leaves url and history as they were and gets no NavigateComplete,
  // although the handler was still asked about it. The first navigation, made before any handler
  // was set, asked nobody.
  EXPECT_EQ(ie.url(), "res:///opt/zel/bin/zel/loadingtask.html");
  EXPECT_THAT(ie.history(), ElementsAre("about:blank", "res:///opt/zel/bin/zel/loadingtask.html"));
  EXPECT_THAT(handler.asked, ElementsAre("res:///opt/zel/bin/zel/loadingtask.html", "http://blocked/"));
  EXPECT_THAT(handler.loaded, ElementsAre("res:///opt/zel/bin/zel/loadingtask.html"));
  // The stock handler lets everything through.
  WebBrowserEventHandler stock;
  ie.SetEventHandler(&stock);
  ie.Navigate("http://127.0.0.1:8000/dad-ozo/ad.php");
  EXPECT_EQ(ie.url(), "http://127.0.0.1:8000/dad-ozo/ad.php");
}

TEST(AnimatedImage, PlaysWhileShown) {
  AnimatedImage spinner;
  EXPECT_TRUE(spinner.playing());
  spinner.SetVisible(false);
  // Playing follows visibility while autoplay is on: hiding stops it and showing resumes it.
  // Turning autoplay off stops playback, but an explicit Play still restarts it.
  EXPECT_FALSE(spinner.playing());
  spinner.SetVisible(true);
  EXPECT_TRUE(spinner.playing());
  spinner.SetAttribute("autoplay", "false");
  EXPECT_FALSE(spinner.playing());
  spinner.Play();
  EXPECT_TRUE(spinner.playing());
}

}  // namespace
}  // namespace uikit

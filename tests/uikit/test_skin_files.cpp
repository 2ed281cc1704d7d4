// The client's four layouts, built from the archive linked into the program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "headless_fixture.h"
#include "uikit/animated_image.h"
#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/edit.h"
#include "uikit/embedded_skin.h"
#include "uikit/label.h"
#include "uikit/layout_builder.h"
#include "uikit/list.h"
#include "uikit/skin_archive.h"
#include "uikit/web_browser.h"

namespace uikit {
namespace {

using ::testing::IsEmpty;

BuiltLayout BuildSkinFile(const char* file) {
  auto archive = SkinArchive::Open(EmbeddedSkinZip());
  EXPECT_TRUE(archive);
  auto xml = archive->Read(std::string("skin\\") + file);
  EXPECT_TRUE(xml) << file;
  std::string error;
  auto built = BuildLayoutFromXml(xml.value_or(""), &error);
  EXPECT_TRUE(built) << file << ": " << error;
  if (!built) return {};
  EXPECT_THAT(built->problems, IsEmpty()) << file;
  EXPECT_TRUE(built->root) << file;
  return std::move(*built);
}

bool IsRichText(const Control* control) {
  auto* label = dynamic_cast<const Label*>(control);
  return label != nullptr && (label->kind() == "Label" || label->kind() == "Text") && label->show_html();
}

TEST(SkinFiles, FrameHasEveryControlTheMainWindowLooksUpWithItsKind) {
  BuiltLayout frame = BuildSkinFile("frame.xml");
  ASSERT_TRUE(frame.root);
  EXPECT_EQ(frame.window.size, (Size{816, 560}));
  struct Expected {
    const char* name;
    const char* kind;  // "rich" for a label or text that shows rich text
  };
  const Expected controls[] = {
      {"switch", "TabLayout"},        {"op_report", "Option"},      {"op_app", "Option"},
      {"op_self", "Option"},          {"version", "Label"},         {"check_version", "Button"},
      {"bt_test", "Button"},          {"result", "VerticalLayout"}, {"tips", "VerticalLayout"},
      {"use", "VerticalLayout"},      {"result_tips", "Text"},      {"score", "Label"},
      {"score_loading", "AnimatedImage"}, {"account", "rich"},      {"autotips", "Text"},
      {"vl_report", "VerticalLayout"}, {"vl_app", "VerticalLayout"}, {"vl_self", "VerticalLayout"},
      {"vl_runtest", "VerticalLayout"}, {"vl_tracetest", "VerticalLayout"}, {"vl_segtest", "VerticalLayout"},
      {"vl_webtest", "VerticalLayout"}, {"ie", "WebBrowser"},     {"diyurl", "Edit"},
      {"bt_163", "Button"},           {"bt_baidu", "Button"},       {"bt_sohu", "Button"},
      {"bt_xunlei", "Button"},        {"bt_happy", "Button"},       {"bt_sina", "Button"},
      {"lanscore", "rich"},           {"wanscore", "rich"},         {"idcscore", "rich"},
      {"report_tips", "rich"},        {"bt_segtest", "Button"},     {"bt_tracetest", "Button"},
      {"setaccount", "Button"},       {"closebtn", "Button"},       {"minbtn", "Button"},
      {"bt_main_simple", "Button"},   {"bt_main_advance", "Button"}, {"bt_main_diy", "Button"},
      {"bt_helpinfo", "Button"},      {"copyright", "Button"},      {"userid", "Button"},
      {"level", "Button"},            {"onlinehours", "Label"},     {"freeuse", "Label"},
      {"resultPing", "rich"},         {"resultTrace", "Label"},     {"resultDestURL", "Label"},
      {"trace_hop_list", "List"},
  };
  for (const Expected& expected : controls) {
    Control* control = frame.root->FindControl(expected.name);
    ASSERT_NE(control, nullptr) << expected.name;
    if (std::string_view(expected.kind) == "rich") {
      EXPECT_TRUE(IsRichText(control)) << expected.name << " is a " << control->kind();
    } else {
      EXPECT_EQ(control->kind(), expected.kind) << expected.name;
    }
  }
  for (int line = 0; line <= 4; ++line) {
    std::string name = "resultLine" + std::to_string(line);
    ASSERT_NE(frame.root->FindControl(name), nullptr) << name;
    EXPECT_NE(dynamic_cast<Label*>(frame.root->FindControl(name)), nullptr) << name;
  }
  // The optional controls the main window may use are absent from this skin.
  for (const char* absent : {"bt_use", "op_web", "op_qoe"}) EXPECT_EQ(frame.root->FindControl(absent), nullptr) << absent;
  // The three tabs form one group; the quick picks carry a host in their tooltips.
  for (const char* tab : {"op_report", "op_app", "op_self"}) {
    EXPECT_EQ(FindControlAs<Option>(frame.root.get(), tab)->group(), "page");
  }
  for (const char* pick : {"bt_163", "bt_baidu", "bt_sohu", "bt_xunlei", "bt_happy", "bt_sina"}) {
    EXPECT_FALSE(frame.root->FindControl(pick)->tooltip().empty()) << pick;
  }
}

TEST(SkinFiles, FramePagesSitAtTheirIndexes) {
  BuiltLayout frame = BuildSkinFile("frame.xml");
  ASSERT_TRUE(frame.root);
  auto* tabs = FindControlAs<TabLayout>(frame.root.get(), "switch");
  ASSERT_NE(tabs, nullptr);
  const char* pages[] = {"vl_report", "vl_app", "vl_self", "vl_runtest", "vl_tracetest", "vl_segtest", "vl_webtest"};
  ASSERT_EQ(tabs->count(), std::size(pages));
  for (std::size_t i = 0; i < std::size(pages); ++i) EXPECT_EQ(tabs->child(i)->name(), pages[i]) << i;
  EXPECT_EQ(tabs->selected_index(), 0);
  EXPECT_FALSE(tabs->SelectItem(7));  // the main window's web page has no page here
  // The browser is on page 6, the hop list on the trace page.
  EXPECT_EQ(tabs->child(6)->FindControl("ie"), frame.root->FindControl("ie"));
  EXPECT_NE(tabs->child(4)->FindControl("trace_hop_list"), nullptr);
  EXPECT_TRUE(FindControlAs<Container>(frame.root.get(), "vl_runtest")->scrollable());
}

TEST(SkinFiles, FrameLaysOutInsideTheWindowWithRoomForTheRows) {
  BuiltLayout frame = BuildSkinFile("frame.xml");
  ASSERT_TRUE(frame.root);
  auto* tabs = FindControlAs<TabLayout>(frame.root.get(), "switch");
  const Rect window{0, 0, 816, 560};
  for (int page = 0; page < 7; ++page) {
    tabs->SelectItem(page);
    frame.root->Layout(window);
    Control* shown = tabs->child(static_cast<std::size_t>(page));
    VisitTree(*shown, [&](Control& control) {
      if (!control.IsShown() || control.floating()) return;
      EXPECT_EQ(control.rect().Intersect(window), control.rect()) << control.name() << " on page " << page;
      EXPECT_FALSE(control.rect().empty()) << control.name() << " on page " << page;
    });
  }
  // A task group row (width 440 after a padding of 60) fits the run page.
  tabs->SelectItem(3);
  frame.root->Layout(window);
  EXPECT_GE(frame.root->FindControl("vl_runtest")->rect().width(), 500);
}

TEST(SkinFiles, TheMainWindowLoadsFrameFromTheSkinResource) {
  testing::Headless ui;
  testing::TestWindow frame(ui.toolkit, "frame.xml", testing::kClientSkin);
  Control* version_at_init = nullptr;
  frame.on_init = [&] { version_at_init = frame.FindControl("version"); };
  ASSERT_TRUE(frame.Create(nullptr, "星岚校园感知", 0x10CE0000));
  EXPECT_NE(version_at_init, nullptr);
  EXPECT_THAT(frame.layout_problems(), IsEmpty());
  EXPECT_EQ(frame.GetWindowRect(), (Rect{0, 0, 816, 560}));
  EXPECT_EQ(frame.window_layout().caption_height, 40);
  ASSERT_GE(frame.fonts().size(), 10u);
  frame.CenterWindow();
  EXPECT_EQ(frame.GetWindowRect(), (Rect{552, 240, 1368, 800}));
  ui.loop.DrainPosted();
  // The tabs answer clicks where the layout put them.
  ASSERT_TRUE(ui.backend.Click(frame, "op_self"));
  EXPECT_TRUE(frame.FindControl<Option>("op_self")->selected());
  EXPECT_FALSE(frame.FindControl<Option>("op_report")->selected());
  auto* tabs = frame.FindControl<TabLayout>("switch");
  tabs->SelectItem(2);
  ASSERT_TRUE(ui.backend.Type(frame, "diyurl", "game1.example.net"));
  ASSERT_TRUE(ui.backend.Click(frame, "bt_tracetest"));
  EXPECT_FALSE(ui.backend.Click(frame, "bt_segtest"));  // on a page that is not shown
  EXPECT_EQ(frame.clicks, (std::vector<std::string>{"op_self", "bt_tracetest"}));
}

TEST(SkinFiles, WebPageDialog) {
  BuiltLayout question = BuildSkinFile("question.xml");
  ASSERT_TRUE(question.root);
  EXPECT_EQ(question.window.size, (Size{550, 420}));
  EXPECT_EQ(question.window.caption_height, 25);
  question.root->Layout(Rect{0, 0, 550, 420});
  Control* close = question.root->FindControl("closebtn");
  Control* ie = question.root->FindControl("ie");
  ASSERT_TRUE(close && ie);
  EXPECT_EQ(close->kind(), "Button");
  EXPECT_EQ(ie->kind(), "WebBrowser");
  EXPECT_EQ(close->rect(), (Rect{525, 0, 550, 25}));  // top right
  EXPECT_EQ(ie->rect(), (Rect{0, 25, 550, 420}));     // the rest
}

TEST(SkinFiles, RegistrationDialog) {
  BuiltLayout reg = BuildSkinFile("RegInit.xml");
  ASSERT_TRUE(reg.root);
  Control* msg = reg.root->FindControl("msg");
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->kind(), "Label");
  EXPECT_EQ(msg->text(), "正在下载配置");
  ASSERT_NE(reg.root->FindControl("closebtn"), nullptr);
  EXPECT_EQ(reg.root->FindControl("closebtn")->kind(), "Button");
}

TEST(SkinFiles, AccountEntryDialog) {
  BuiltLayout edu = BuildSkinFile("user-edu.xml");
  ASSERT_TRUE(edu.root);
  EXPECT_EQ(edu.window.size, (Size{350, 200}));
  struct Expected {
    const char* name;
    const char* kind;
    const char* text;
    bool visible;
  };
  const Expected controls[] = {
      {"EditAccount", "Edit", "", true},
      {"EditBandWidth", "Edit", "", true},
      {"Tips", "Label", "提示:请在线路带宽中填写数字", false},
      {"ButtonUICancel", "Button", "取消提交", true},
      {"ButtonUISave", "Button", "提交信息", true},
  };
  for (const Expected& expected : controls) {
    Control* control = edu.root->FindControl(expected.name);
    ASSERT_NE(control, nullptr) << expected.name;
    EXPECT_EQ(control->kind(), expected.kind) << expected.name;
    EXPECT_EQ(control->text(), expected.text) << expected.name;
    EXPECT_EQ(control->visible(), expected.visible) << expected.name;
  }
  EXPECT_EQ(edu.root->FindControl("closebtn"), nullptr);
  // The labels beside the edits, and the unit after the bandwidth.
  edu.root->Layout(Rect{0, 0, 350, 200});
  auto text_left_of = [&](const char* name) {
    const Rect edit = edu.root->FindControl(name)->rect();
    std::string found;
    VisitTree(*edu.root, [&](Control& control) {
      if (control.kind() == "Label" && control.rect().top == edit.top && control.rect().right <= edit.left) found = control.text();
    });
    return found;
  };
  EXPECT_EQ(text_left_of("EditAccount"), "拨号账户");
  EXPECT_EQ(text_left_of("EditBandWidth"), "购买带宽");
  const Rect bandwidth = edu.root->FindControl("EditBandWidth")->rect();
  Control* unit = edu.root->FindControlAt(Point{bandwidth.right + 10, bandwidth.top + 5});
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->text(), "Mb");
}

}  // namespace
}  // namespace uikit

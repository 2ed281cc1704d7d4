// The attribute lists with which the client builds the task group rows and the trace hop
// rows, applied to controls of the kinds it names.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/label.h"
#include "uikit/list.h"
#include "uikit/progress.h"
#include "row_templates.h"

namespace uikit {
namespace {

using ::testing::IsEmpty;
using namespace row_templates;

// Builds a control of kind T from an attribute list and expects no problems, so each template must
// apply cleanly.
template <class T>
std::unique_ptr<T> Make(const std::string& list) {
  auto control = std::make_unique<T>();
  EXPECT_THAT(control->ApplyAttributeList(list), IsEmpty()) << list;
  return control;
}

TEST(RowTemplates, RowOfEachPlaceGetsItsPaddingAndGradient) {
  struct Case {
    int n;
    int top_padding;
    std::uint32_t gradient_end;
  };
  const Case cases[] = {{0, 32, 0xFFE0FFFF}, {1, 40, 0xFFE0FFE0}, {2, 40, 0xFFE0E0FF}, {3, 40, 0xFFE0FFFF}, {4, 40, 0xFFE0FFE0}};
  for (const Case& c : cases) {
    // Row 0 uses the first template and later rows cycle through the next three: n 4 maps to 1 + 3
    // % 3 = 1, the same template as n 1, so their gradient ends match.
    const char* row_template = c.n == 0 ? kRowTemplates[0] : kRowTemplates[1 + (c.n - 1) % 3];
    // Format fills the template's placeholders in order, here with the group id, so the name
    // becomes gid12.
    auto row = Make<HorizontalLayout>(Format(row_template, "12"));
    EXPECT_EQ(row->name(), "gid12");
    EXPECT_EQ(row->fixed_height(), 95);
    EXPECT_EQ(row->fixed_width(), 440);
    EXPECT_EQ(row->padding(), (Edges{60, c.top_padding, 0, 0})) << c.n;
    EXPECT_FALSE(row->floating());
    EXPECT_EQ(row->bk_color(), (Color{0xFFFFFFFF}));  // the second bkcolor wins
    EXPECT_EQ(row->bk_color2(), (Color{c.gradient_end})) << c.n;
    EXPECT_EQ(row->border_color(), (Color{0xFFABCDEF}));
    EXPECT_EQ(row->border_size(), (Edges{1, 1, 1, 1}));
    EXPECT_EQ(row->border_round(), (Size{5, 5}));
  }
}

TEST(RowTemplates, ChildrenOfEveryRow) {
  struct Case {
    std::string list;
    std::string name;
    Rect pos;
    std::string image;
    std::optional<std::uint32_t> text_color;
    int font;
    bool visible;
  };
  // A nullopt text colour or font -1 means the template sets neither, and an empty name means it
  // sets none.
  const Case cases[] = {
      {Format(kGroupIcon, "ping"), "", {15, 25, 50, 60}, "img\\ping.png", std::nullopt, -1, true},
      {Format(kTitle, "网页浏览"), "", {70, 20, 350, 40}, "", 0xFF16548D, 9, true},
      {Format(kLoading, "12"), "loading_gid_12", {380, 24, 396, 40}, "img\\loading.gif", std::nullopt, -1, false},
      {Format(kComment, "12"), "comment_gid_12", {350, 15, 410, 42}, "", 0xFF661111, 6, true},
      {Format(kSpeedIcon, "12"), "ico_gid_12", {360, 53, 421, 79}, "img\\bt_speed_L4.png", std::nullopt, -1, true},
      {Format(kKpiSimple, "12", "12.5Mbps"), "kpi_gid_12", {70, 53, 330, 80}, "", 0xFF0099A8, 8, true},
      {Format(kKpiOther, "12", "下载<n>上传"), "kpi_gid_12", {70, 53, 330, 90}, "", 0xFF0099A8, 7, true},
      {Format(kGroupName, "A"), "", {5, 0, 35, 20}, "", 0xFF111111, 1, true},
  };
  for (const Case& c : cases) {
    auto label = Make<Label>(c.list);
    EXPECT_EQ(label->name(), c.name) << c.list;
    EXPECT_TRUE(label->floating()) << c.list;
    EXPECT_EQ(label->pos(), c.pos) << c.list;
    EXPECT_EQ(label->bk_image().file, c.image) << c.list;
    EXPECT_EQ(label->text_color(), c.text_color ? std::optional<Color>(Color{*c.text_color}) : std::nullopt) << c.list;
    EXPECT_EQ(label->font(), c.font) << c.list;
    EXPECT_EQ(label->visible(), c.visible) << c.list;
  }
  auto title = Make<Label>(Format(kTitle, "网页浏览"));
  EXPECT_EQ(title->text(), "网页浏览");
  auto comment = Make<Label>(Format(kComment, "12"));
  EXPECT_EQ(comment->text_align().horizontal, TextAlign::kRight);
  // The simple test's key figures are plain text; the others are rich text.
  auto simple = Make<Label>(Format(kKpiSimple, "12", "a<n>b"));
  EXPECT_FALSE(simple->show_html());
  // With show_html off, TextRuns returns the text unparsed, so <n> stays as three characters.
  EXPECT_EQ(RichTextPlain(simple->TextRuns()), "a<n>b");
  auto other = Make<Label>(Format(kKpiOther, "12", "下载<n>上传"));
  EXPECT_TRUE(other->show_html());
  EXPECT_EQ(RichTextPlain(other->TextRuns()), "下载\n上传");

  auto help = Make<Button>(Format(kHelp, "12"));
  EXPECT_EQ(help->name(), "help_gid_12");
  EXPECT_TRUE(help->floating());
  EXPECT_FALSE(help->visible());
  EXPECT_EQ(help->pos(), (Rect{410, 5, 434, 29}));
  EXPECT_EQ(help->bk_image().file, "img\\question.png");
}

TEST(RowTemplates, CheckBoxesWithCutImages) {
  struct Case {
    const char* list;
    int x;
    Rect pos;
  };
  // Each check box template takes the task id, the left and right x and the text. The y values
  // come from the template, so the sub-row box spans 3 to 18 and the row box 60 to 75.
  const Case cases[] = {{kSubRowCheck, 132, {132, 3, 222, 18}}, {kRowCheck, 255, {255, 60, 345, 75}}};
  for (const Case& c : cases) {
    auto box = Make<CheckBox>(Format(c.list, "7", c.x, c.x + 90, "网页浏览"));
    EXPECT_EQ(box->name(), "check_tid_7");
    EXPECT_TRUE(box->floating());
    EXPECT_EQ(box->pos(), c.pos);
    EXPECT_TRUE(box->selected());
    EXPECT_EQ(box->text(), "网页浏览");
    EXPECT_EQ(box->text_color(), (Color{0xFF333333}));
    EXPECT_EQ(box->text_padding(), (Edges{16, 1, 0, 0}));
    EXPECT_EQ(box->text_align().horizontal, TextAlign::kLeft);
    // Normal and selected images use the same file; the second rectangle picks the left or the
    // right 14-pixel square, and the third is the same for both.
    EXPECT_EQ(box->normal_image(), (ImageDescriptor{"img\\checked.png", Rect{0, 0, 14, 14}, Rect{0, 0, 14, 14}}));
    EXPECT_EQ(box->selected_image(), (ImageDescriptor{"img\\checked.png", Rect{14, 0, 28, 14}, Rect{0, 0, 14, 14}}));
  }
  auto sub_row = Make<HorizontalLayout>(Format(kSubRow, 71, 91));
  EXPECT_TRUE(sub_row->floating());
  EXPECT_EQ(sub_row->pos(), (Rect{55, 71, 350, 91}));
  EXPECT_EQ(sub_row->border_color(), (Color{0xFFCCCCCC}));
  EXPECT_EQ(sub_row->border_round(), (Size{5, 5}));
  // A bare height list makes the 30-pixel spacer that closes the list in the layout check below.
  auto space = Make<HorizontalLayout>("height=\"30\"");
  EXPECT_EQ(space->fixed_height(), 30);
}

TEST(RowTemplates, ListCutByTheBufferAppliesWhatItCanRead) {
  // A long task alias pushes the images past 511 bytes: the box keeps what came before.
  std::string alias(300, 'x');
  std::string list = Format(kRowCheck, "9", 55, 145, alias.c_str());
  ASSERT_EQ(list.size(), 511u);
  auto box = std::make_unique<CheckBox>();
  // The cut leaves one malformed attribute, reported under the name already applied. Everything
  // before it, the whole 300-byte alias as text included, still applies, and selected_image stays
  // empty.
  auto problems = box->ApplyAttributeList(list);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].control, "check_tid_9");
  EXPECT_EQ(box->pos(), (Rect{55, 60, 145, 75}));
  EXPECT_EQ(box->text(), alias);
  EXPECT_TRUE(box->selected());
  EXPECT_TRUE(box->selected_image().empty());
}

TEST(RowTemplates, ABuiltRowPlacesItsBoxesInWindowCoordinates) {
  VerticalLayout runtest;
  runtest.SetScrollable(true);
  for (int n = 0; n < 2; ++n) {
    auto row = Make<HorizontalLayout>(Format(kRowTemplates[n], std::to_string(n + 1).c_str()));
    row->Add(Make<Label>(Format(kGroupIcon, "web")));
    auto sub_row = Make<HorizontalLayout>(Format(kSubRow, 46, 66));
    sub_row->Add(Make<Label>(Format(kGroupName, "A")));
    for (int x = 42; x < 312; x += 90) {
      // Box ids are 10 times the row number plus x, which keeps them unique across both rows: 42,
      // 132 and 222 in row 0, and 52, 142 and 232 in row 1.
      sub_row->Add(Make<CheckBox>(Format(kSubRowCheck, std::to_string(10 * n + x).c_str(), x, x + 90, "任务")));
    }
    row->Add(std::move(sub_row));
    runtest.Add(std::move(row));
  }
  runtest.Add(Make<HorizontalLayout>("height=\"30\""));
  // The list starts at y 40, so row 0's top padding of 32 puts it at 72, and its 95-pixel height
  // ends at 167; row 1 adds its own 40 of padding to start at 207. check_tid_52 is row 1's first
  // box, at 60 + 55 + 42 = 157 and 207 + 46 + 3 = 256.
  runtest.Layout(Rect{0, 40, 556, 534});
  // Row 0 at (60, 72); its sub-row at +55, +46; the second box at +132, +3.
  EXPECT_EQ(runtest.FindControl("gid1")->rect(), (Rect{60, 72, 500, 167}));
  EXPECT_EQ(runtest.FindControl("check_tid_132")->rect(), (Rect{247, 121, 337, 136}));
  EXPECT_EQ(runtest.FindControl("gid2")->rect(), (Rect{60, 207, 500, 302}));
  EXPECT_EQ(runtest.FindControl("check_tid_52")->rect(), (Rect{157, 256, 247, 271}));
  // FindControlAt returns the innermost control under the point, here the check box rather than
  // its sub-row or row.
  EXPECT_EQ(runtest.FindControlAt(Point{250, 125}), runtest.FindControl("check_tid_132"));
  // Content height sums each row's top padding and fixed height plus the spacer, 292 in all.
  EXPECT_EQ(runtest.content_height(), 32 + 95 + 40 + 95 + 30);
}

TEST(TraceHopTemplates, ElementsOfAHopRow) {
  auto number = Make<Label>(kHopNumber);
  EXPECT_EQ(number->text_color(), (Color{0xFF999999}));
  EXPECT_EQ(number->text_align().horizontal, TextAlign::kCenter);
  EXPECT_EQ(number->pos(), (Rect{0, 2, 42, 38}));
  auto address = Make<Label>(Format(kHopAddress, "10.0.0.1"));
  EXPECT_EQ(address->text(), "10.0.0.1");
  EXPECT_EQ(address->pos(), (Rect{52, 3, 182, 19}));
  EXPECT_EQ(address->font(), 1);
  // kHopLocation takes the hop number as an integer, which gives the name trace-addr-3, and sets
  // its own placeholder text.
  auto location = Make<Label>(Format(kHopLocation, 3));
  EXPECT_EQ(location->name(), "trace-addr-3");
  EXPECT_EQ(location->text(), "地址查询中...");
  EXPECT_EQ(location->text_color(), (Color{0xFF888888}));
  auto delay = Make<Label>(kHopDelay);
  EXPECT_EQ(delay->pos(), (Rect{162, 9, 262, 25}));

  const std::pair<const char*, const char*> bars[] = {
      {"progress_fore_good", "img\\progress_fore_good.png"},
      {"progress_fore_nogood", "img\\progress_fore_nogood.png"},
      {"progress_fore_bad", "img\\progress_fore_bad.png"},
  };
  // The bars differ only in the fore image; range, back image and position come from the template.
  for (auto [image, file] : bars) {
    auto bar = Make<Progress>(Format(kHopBar, image));
    EXPECT_EQ(bar->max(), 50);
    EXPECT_EQ(bar->min(), 0);
    EXPECT_EQ(bar->fore_image().file, file);
    EXPECT_EQ(bar->bk_image().file, "img\\progress_back.png");
    EXPECT_FALSE(bar->stretch_fore());
    EXPECT_TRUE(bar->floating());
    EXPECT_EQ(bar->pos(), (Rect{275, 9, 425, 24}));
  }
  auto row = Make<ListRow>(kHopRow);
  EXPECT_EQ(row->fixed_height(), 40);
  EXPECT_EQ(row->border_size(), (Edges{0, 0, 0, 2}));
  auto layout = Make<HorizontalLayout>("bkcolor=\"FFF0F0F0\"");
  EXPECT_EQ(layout->bk_color(), (Color{0xFFF0F0F0}));
}

}  // namespace
}  // namespace uikit

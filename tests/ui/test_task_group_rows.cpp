/*
 * Tests BuildTaskGroupRows, which fills a vertical layout with one row per selected task group and
 * then a bottom space. Each test builds a TaskList with MakeTask and MakeGroup, builds the rows
 * into a fresh Page in one RowContent mode, and finds the controls again by name to check
 * paddings, colours, positions, texts and visibility. The figure modes give each row a result
 * label, and check-box mode gives it task check boxes instead, laid out either on one line or in
 * sub-rows per group name.
 */
#include "ui/task_group_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "uikit/button.h"
#include "uikit/label.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Sets only the three fields the row builder is tested on; the empty default groupname keeps the
// task out of group_names in MakeGroup.
tasks::Task MakeTask(const std::string& tid, const std::string& alias, const std::string& groupname = "") {
  tasks::Task task;
  task.tid = tid;
  task.alias = alias;
  task.groupname = groupname;
  return task;
}

// Builds a ping group with a fixed alias and result that later tests compare against. group_names
// is filled before the tasks are moved in, since a moved-from vector is left in an unspecified
// state; tasks without a groupname add nothing.
tasks::TaskGroup MakeGroup(const std::string& gid, std::vector<tasks::Task> tasks = {}, bool selected = true) {
  tasks::TaskGroup group;
  group.gid = gid;
  group.type = "ping";
  group.alias = "网页浏览";
  group.result = "12.5Mbps";
  group.selected = selected;
  for (const auto& task : tasks) {
    if (!task.groupname.empty()) group.group_names.insert(task.groupname);
  }
  group.tasks = std::move(tasks);
  return group;
}

// Finds controls by walking the whole tree: Find returns the first exact name in visit order, and
// All returns every name that starts with the prefix, in visit order.
struct Page {
  uikit::VerticalLayout page;
  uikit::Control* Find(const std::string& name) {
    uikit::Control* found = nullptr;
    uikit::VisitTree(page, [&](uikit::Control& control) {
      // The null check keeps the first match; without it a later control with the same name would
      // replace it.
      if (found == nullptr && control.name() == name) found = &control;
    });
    return found;
  }
  std::vector<uikit::Control*> All(std::string_view prefix) {
    std::vector<uikit::Control*> found;
    uikit::VisitTree(page, [&](uikit::Control& control) {
      if (control.name().starts_with(prefix)) found.push_back(&control);
    });
    return found;
  }
};

// With five groups, the first row's top padding is 32 and every later one is 40. Every row's
// gradient starts white, and its end colour repeats every three rows, so rows 1 and 4 match, as do
// rows 2 and 5.
TEST(TaskGroupRows, PaddingsAndGradientsFollowTheRowNumber) {
  tasks::TaskList list;
  for (const char* gid : {"1", "2", "3", "4", "5"}) list.groups.push_back(MakeGroup(gid));
  Page p;
  BuildTaskGroupRows(p.page, list, RowContent::kRichFigures);
  std::vector<int> tops;
  std::vector<std::uint32_t> ends;
  for (const char* gid : {"1", "2", "3", "4", "5"}) {
    uikit::Control* row = p.Find(RowName(gid));
    ASSERT_NE(row, nullptr) << gid;
    tops.push_back(row->padding().top);
    ends.push_back(row->bk_color2()->argb);
    EXPECT_EQ(row->bk_color()->argb, 0xFFFFFFFFu);
    EXPECT_EQ(row->fixed_height(), kTaskRowHeight);
  }
  EXPECT_THAT(tops, ElementsAre(32, 40, 40, 40, 40));
  EXPECT_THAT(ends, ElementsAre(0xFFE0FFFFu, 0xFFE0FFE0u, 0xFFE0E0FFu, 0xFFE0FFFFu, 0xFFE0FFE0u));
  // The rows, then the bottom space.
  ASSERT_EQ(p.page.count(), 6u);
  EXPECT_EQ(p.page.child(5)->fixed_height(), 30);
}

TEST(TaskGroupRows, AGroupThatIsNotSelectedGetsNoRowAndIsNotCounted) {
  tasks::TaskList list;
  list.groups = {MakeGroup("1"), MakeGroup("2", {}, false), MakeGroup("3")};
  Page p;
  BuildTaskGroupRows(p.page, list, RowContent::kRichFigures);
  EXPECT_EQ(p.Find(RowName("2")), nullptr);
  ASSERT_NE(p.Find(RowName("3")), nullptr);
  // This is the second end colour of the three-row cycle, so the unselected group is skipped when
  // rows are numbered, not only when they are built.
  EXPECT_EQ(p.Find(RowName("3"))->bk_color2()->argb, 0xFFE0FFE0u) << "drawn as the second row";
}

// The first child's image comes from the type and the second child holds the alias. The loading
// and help parts are built but hidden, and a group without tasks gets no check box.
TEST(TaskGroupRows, EveryRowHasItsNamedParts) {
  tasks::TaskList list;
  list.groups = {MakeGroup("9")};
  list.groups[0].type = "http";
  Page p;
  BuildTaskGroupRows(p.page, list, RowContent::kFigures);
  auto* row = static_cast<uikit::Container*>(p.Find("gid9"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->child(0)->bk_image().file, "img\\http.png");
  EXPECT_EQ(row->child(1)->text(), "网页浏览");
  EXPECT_FALSE(p.Find("loading_gid_9")->visible());
  EXPECT_EQ(p.Find("ico_gid_9")->bk_image().file, "img\\bt_speed_L4.png");
  EXPECT_EQ(p.Find("comment_gid_9")->text(), "");
  EXPECT_EQ(p.Find("kpi_gid_9")->text(), "12.5Mbps");
  EXPECT_FALSE(p.Find("help_gid_9")->visible());
  EXPECT_TRUE(p.All("check_tid_").empty());
}

// kFigures gives a plain label at font 8 ending at 80, and kRichFigures gives an HTML label at
// font 7 ending at 90. Both keep the tagged result text unchanged.
TEST(TaskGroupRows, SimpleFiguresArePlainAndOthersRichText) {
  struct Case {
    RowContent content;
    int font;
    bool html;
    int bottom;
  };
  for (const Case& c : {Case{RowContent::kFigures, 8, false, 80}, Case{RowContent::kRichFigures, 7, true, 90}}) {
    tasks::TaskList list;
    list.groups = {MakeGroup("1")};
    list.groups[0].result = "下载 <c 2A8A2A>良好</c><n>上传";
    Page p;
    BuildTaskGroupRows(p.page, list, c.content);
    auto* kpi = dynamic_cast<uikit::Label*>(p.Find("kpi_gid_1"));
    ASSERT_NE(kpi, nullptr);
    EXPECT_EQ(kpi->font(), c.font);
    EXPECT_EQ(kpi->show_html(), c.html);
    EXPECT_EQ(kpi->pos().bottom, c.bottom);
    EXPECT_EQ(kpi->text(), list.groups[0].result);
  }
}

// With five tasks and no group names, only the first three get boxes. They sit on one line at top
// 60, 90 wide and 100 apart starting from 55, all checked. This mode builds no kpi or help part.
TEST(TaskGroupRows, CheckBoxesWithoutGroupNamesStopAtThree) {
  tasks::TaskList list;
  list.groups = {MakeGroup("1", {MakeTask("1", "a"), MakeTask("2", "b"), MakeTask("3", "c"), MakeTask("4", "d"),
                                 MakeTask("5", "e")})};
  Page p;
  BuildTaskGroupRows(p.page, list, RowContent::kCheckBoxes);
  std::vector<int> lefts;
  for (auto* box : p.All("check_tid_")) {
    lefts.push_back(box->pos().left);
    EXPECT_EQ(box->pos().top, 60);
    EXPECT_EQ(box->pos().width(), 90);
    EXPECT_TRUE(static_cast<uikit::CheckBox*>(box)->selected());
  }
  EXPECT_THAT(lefts, ElementsAre(55, 155, 255));
  EXPECT_EQ(p.Find("kpi_gid_1"), nullptr);
  EXPECT_EQ(p.Find("help_gid_1"), nullptr);
}

// The tasks are named B, A, A, C, A, A. Two sub-rows follow the five fixed parts: A at top 46 and
// B at 71, 25 apart. A keeps its first three tasks (2, 3, 5), 90 apart from 42, and leaves task 6
// out. B holds task 1, and C, a third name, gets no sub-row, so task 4 has no box.
TEST(TaskGroupRows, GroupNamesMakeAtMostTwoSubRowsOfAtMostThreeBoxes) {
  tasks::TaskList list;
  list.groups = {MakeGroup("1", {MakeTask("1", "t1", "B"), MakeTask("2", "t2", "A"), MakeTask("3", "t3", "A"),
                                 MakeTask("4", "t4", "C"), MakeTask("5", "t5", "A"), MakeTask("6", "t6", "A")})};
  Page p;
  BuildTaskGroupRows(p.page, list, RowContent::kCheckBoxes);
  auto* row = static_cast<uikit::Container*>(p.Find("gid1"));
  ASSERT_EQ(row->count(), 7u) << "five parts and two sub-rows";
  auto* a = static_cast<uikit::Container*>(row->child(5));
  auto* b = static_cast<uikit::Container*>(row->child(6));
  EXPECT_EQ(a->pos().top, 46);
  EXPECT_EQ(a->pos().bottom, 66);
  // A sub-row's child 0 is its name label and its boxes start at child 1, which is why the loops
  // below start at 1.
  EXPECT_EQ(a->child(0)->text(), "A");
  EXPECT_EQ(b->pos().top, 71);
  EXPECT_EQ(b->child(0)->text(), "B");
  std::vector<std::string> a_boxes, b_boxes;
  std::vector<int> a_lefts;
  for (std::size_t i = 1; i < a->count(); ++i) {
    a_boxes.push_back(a->child(i)->name());
    a_lefts.push_back(a->child(i)->pos().left);
  }
  for (std::size_t i = 1; i < b->count(); ++i) b_boxes.push_back(b->child(i)->name());
  EXPECT_THAT(a_boxes, ElementsAre("check_tid_2", "check_tid_3", "check_tid_5"));
  EXPECT_THAT(a_lefts, ElementsAre(42, 132, 222));
  EXPECT_THAT(b_boxes, ElementsAre("check_tid_1"));
  EXPECT_EQ(p.Find("check_tid_4"), nullptr) << "group C gets no sub-row";
}

// Every server field gets a string that, read as layout markup, would set the control's background
// colour, hide it and rename it to gid1. The row is found under RowName(hostile) instead, still
// visible and white, and shows the string as its text. The 600 extra characters check that the
// result is not cut.
TEST(TaskGroupRows, TheServersTextsNeverReachTheAttributeParser) {
  const std::string hostile = "x\" bkcolor=\"FF000000\" visible=\"false\" name=\"gid1";
  tasks::TaskList list;
  list.groups = {MakeGroup(hostile, {MakeTask(hostile, hostile, hostile)})};
  list.groups[0].alias = hostile;
  list.groups[0].result = hostile + std::string(600, 'r');
  Page p;
  BuildTaskGroupRows(p.page, list, RowContent::kRichFigures);
  uikit::Control* row = p.Find(RowName(hostile));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->visible());
  EXPECT_EQ(row->bk_color()->argb, 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<uikit::Container*>(row)->child(1)->text(), hostile);
  EXPECT_EQ(p.Find(KpiName(hostile))->text(), list.groups[0].result) << "a long text is shown whole";
  Page choosing;
  BuildTaskGroupRows(choosing.page, list, RowContent::kCheckBoxes);
  EXPECT_NE(choosing.Find(TaskCheckName(hostile)), nullptr);
  EXPECT_EQ(choosing.Find(TaskCheckName(hostile))->text(), hostile);
}

}  // namespace
}  // namespace ui

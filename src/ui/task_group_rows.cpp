/*
 * Builds the run page's rows for the selected groups of a task list from fixed attribute lists,
 * and names each group's controls after its gid so RunPage can find them later through the same
 * name functions. BuildTaskGroupRows clears the container, adds one row per selected group through
 * AddRow, and ends with a 30-high spacer. Every row holds an icon, title, loading, comment and
 * speed-icon control. Its tail is either check boxes laid out by AddCheckBoxes or a kpi label and
 * a hidden help button.
 */
#include "ui/task_group_rows.h"

#include <cstdio>
#include <memory>

#include "uikit/button.h"
#include "uikit/label.h"

namespace ui {

namespace {

constexpr const char* kRowLook[] = {
    "height=\"95\" width=\"440\" padding=\"60,32,0,0\" borderround=\"5,5\" bordersize=\"1\" bordercolor=\"FFABCDEF\" bkcolor=\"FFFFFFFF\" bkcolor2=\"FFE0FFFF\"",
    "height=\"95\" width=\"440\" padding=\"60,40,0,0\" borderround=\"5,5\" bordersize=\"1\" bordercolor=\"FFABCDEF\" bkcolor=\"FFFFFFFF\" bkcolor2=\"FFE0FFE0\"",
    "height=\"95\" width=\"440\" padding=\"60,40,0,0\" borderround=\"5,5\" bordersize=\"1\" bordercolor=\"FFABCDEF\" bkcolor=\"FFFFFFFF\" bkcolor2=\"FFE0E0FF\"",
    "height=\"95\" width=\"440\" padding=\"60,40,0,0\" borderround=\"5,5\" bordersize=\"1\" bordercolor=\"FFABCDEF\" bkcolor=\"FFFFFFFF\" bkcolor2=\"FFE0FFFF\"",
};
constexpr const char* kGroupIconLook = "float=\"true\" pos=\"15,25,50,60\"";
constexpr const char* kTitleLook = "float=\"true\" pos=\"70,20,350,40\" font=\"9\" textcolor=\"FF16548D\"";
constexpr const char* kLoadingLook = "float=\"true\" pos=\"380,24,396,40\" bkimage=\"img\\loading.gif\" visible=\"false\"";
constexpr const char* kCommentLook = "float=\"true\" pos=\"350,15,410,42\" font=\"6\" textcolor=\"FF661111\" align=\"right\"";
constexpr const char* kSpeedIconLook = "float=\"true\" pos=\"360,53,421,79\" bkimage=\"img\\bt_speed_L4.png\"";
constexpr const char* kKpiLook = "float=\"true\" pos=\"70,53,330,80\" font=\"8\" textcolor=\"FF0099A8\"";
constexpr const char* kRichKpiLook = "float=\"true\" pos=\"70,53,330,90\" font=\"7\" textcolor=\"FF0099A8\" showhtml=\"true\"";
constexpr const char* kHelpLook = "float=\"true\" visible=\"false\" pos=\"410,5,434,29\" bkimage=\"img\\question.png\"";
// The two %d are the sub-row's top and bottom, which Format fills as y and y + 20.
constexpr const char* kSubRowLook = "float=\"true\" pos=\"55,%d,350,%d\" bordersize=\"1\" bordercolor=\"FFCCCCCC\" borderround=\"5,5\"";
constexpr const char* kGroupNameLook = "float=\"true\" pos=\"5,0,35,20\" font=\"1\" textcolor=\"FF111111\" align=\"left\"";
// Takes left, top, right and bottom, which AddCheckBox fills as x, top, x + kBoxWidth and bottom.
constexpr const char* kCheckLook =
    "float=\"true\" pos=\"%d,%d,%d,%d\" selected=\"true\" textcolor=\"FF333333\" textpadding=\"16,1,0,0\" align=\"left\" "
    "normalimage=\"file='img\\checked.png' source='0,0,14,14' dest='0,0,14,14'\" "
    "selectedimage=\"file='img\\checked.png' source='14,0,28,14' dest='0,0,14,14'\"";

// Sub-rows start at y 46 and step by 25 while below 96; their boxes at x 42 by 90 below 312.
// Boxes straight in the row start at x 55 and step by 100 below 355.
constexpr int kFirstSubRowY = 46, kSubRowStep = 25, kSubRowLimit = 96;
// These limits allow at most two sub-rows (y 46 and 71), three boxes in each (x 42, 132, 222), and
// three boxes straight in a row (x 55, 155, 255).
constexpr int kFirstSubRowBoxX = 42, kSubRowBoxStep = 90, kSubRowBoxLimit = 312;
constexpr int kFirstRowBoxX = 55, kRowBoxStep = 100, kRowBoxLimit = 355;
constexpr int kBoxWidth = 90;

template <class... Args>
std::string Format(const char* look, Args... numbers) {
  // snprintf cuts any output past 511 characters; the looks formatted here add only a few numbers.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, look, numbers...);
  return buffer;
}

template <class T>
T* Add(uikit::Container& parent, const std::string& look, std::string name = {}, std::string text = {}) {
  // The look is applied first and the name and text after it, and an empty name or text is left
  // unset.
  auto control = std::make_unique<T>();
  control->ApplyAttributeList(look);
  if (!name.empty()) control->SetName(std::move(name));
  if (!text.empty()) control->SetText(std::move(text));
  // The container takes ownership, and the pointer it returns is cast back to the type just made.
  return static_cast<T*>(parent.Add(std::move(control)));
}

void AddCheckBox(uikit::Container& parent, const tasks::Task& task, int x, int top, int bottom) {
  Add<uikit::CheckBox>(parent, Format(kCheckLook, x, top, x + kBoxWidth, bottom), TaskCheckName(task.tid), task.alias);
}

void AddCheckBoxes(uikit::Container& row, const tasks::TaskGroup& group) {
  // A group without sub-group names lists its first tasks straight across the row. Otherwise each
  // name gets a sub-row holding only the tasks with that groupname, and a task whose groupname
  // matches no listed name gets no box.
  if (group.group_names.empty()) {
    int x = kFirstRowBoxX;
    for (const auto& task : group.tasks) {
      if (x >= kRowBoxLimit) break;
      AddCheckBox(row, task, x, 60, 75);
      x += kRowBoxStep;
    }
    return;
  }
  int y = kFirstSubRowY;
  for (const auto& name : group.group_names) {
    if (y >= kSubRowLimit) break;
    auto* sub_row = Add<uikit::HorizontalLayout>(row, Format(kSubRowLook, y, y + 20));
    Add<uikit::Label>(*sub_row, kGroupNameLook, {}, name);
    int x = kFirstSubRowBoxX;
    for (const auto& task : group.tasks) {
      if (task.groupname != name) continue;
      if (x >= kSubRowBoxLimit) break;
      AddCheckBox(*sub_row, task, x, 3, 18);
      x += kSubRowBoxStep;
    }
    y += kSubRowStep;
  }
}

void AddRow(uikit::Container& page, const tasks::TaskGroup& group, int n, RowContent content) {
  // The first row has its own look and the rest cycle through the other three: n 0 gives look 0, n
  // 1 to 3 give looks 1 to 3, and n 4 gives look 1 again.
  const int look = n == 0 ? 0 : 1 + (n - 1) % 3;
  auto* row = Add<uikit::HorizontalLayout>(page, kRowLook[look], RowName(group.gid));
  Add<uikit::Label>(*row, kGroupIconLook)->SetBkImage(Picture("img\\" + group.type + ".png"));
  Add<uikit::Label>(*row, kTitleLook, {}, group.alias);
  Add<uikit::Label>(*row, kLoadingLook, LoadingName(group.gid));
  Add<uikit::Label>(*row, kCommentLook, CommentName(group.gid));
  Add<uikit::Label>(*row, kSpeedIconLook, SpeedIconName(group.gid));
  // Check-box rows stop here without a kpi label or help button, so lookups of those names find no
  // control.
  if (content == RowContent::kCheckBoxes) {
    AddCheckBoxes(*row, group);
    return;
  }
  Add<uikit::Label>(*row, content == RowContent::kFigures ? kKpiLook : kRichKpiLook, KpiName(group.gid), group.result);
  Add<uikit::Button>(*row, kHelpLook, HelpName(group.gid));
}

}  // namespace

void BuildTaskGroupRows(uikit::Container& page, const tasks::TaskList& list, RowContent content) {
  page.RemoveAll();
  int n = 0;
  for (const auto& group : list.groups) {
    // Unselected groups are skipped without advancing n, so the looks cycle over shown rows only.
    if (!group.selected) continue;
    AddRow(page, group, n++, content);
  }
  Add<uikit::HorizontalLayout>(page, "height=\"30\"");
}

// RunPage finds a rebuilt row's controls by these prefixes, so a change here changes the names on
// both sides.
std::string RowName(const std::string& gid) { return "gid" + gid; }
std::string LoadingName(const std::string& gid) { return "loading_gid_" + gid; }
std::string CommentName(const std::string& gid) { return "comment_gid_" + gid; }
std::string SpeedIconName(const std::string& gid) { return "ico_gid_" + gid; }
std::string KpiName(const std::string& gid) { return "kpi_gid_" + gid; }
std::string HelpName(const std::string& gid) { return "help_gid_" + gid; }
std::string TaskCheckName(const std::string& tid) { return "check_tid_" + tid; }

uikit::ImageDescriptor Picture(std::string file) {
  uikit::ImageDescriptor picture;
  picture.file = std::move(file);
  return picture;
}

}  // namespace ui

#pragma once
// The rows of the shown list on the run page: one per selected group, with its icon, title,
// loading image, comment, speed icon, and either its key figures and help button or, while the
// user picks tasks of a self-chosen list, the task check boxes.
//
// The rows' looks come from fixed attribute lists; the server's texts (group ids, titles,
// figures, task ids, group names) are set on the controls directly and never pass through the
// attribute parser, so no text of theirs can end a quoted value early or add attributes.
#include <string>

#include "tasks/task_list.h"
#include "uikit/container.h"

namespace ui {

inline constexpr int kTaskRowHeight = 95;

enum class RowContent {
  kFigures,     // key figures as plain text (a simple test)
  kRichFigures, // key figures with rich-text markup (advanced and self-chosen tests)
  kCheckBoxes,  // the user picks tasks
};

// Removes every row of `page` and builds the rows of `list`.
void BuildTaskGroupRows(uikit::Container& page, const tasks::TaskList& list, RowContent content);

// Names of a group's controls.
std::string RowName(const std::string& gid);
std::string LoadingName(const std::string& gid);
std::string CommentName(const std::string& gid);
std::string SpeedIconName(const std::string& gid);
std::string KpiName(const std::string& gid);
std::string HelpName(const std::string& gid);
std::string TaskCheckName(const std::string& tid);

// A whole picture of the skin.
uikit::ImageDescriptor Picture(std::string file);

}  // namespace ui

// The self-chosen list: which tasks the user ticked, and the help page of a group.
#include "tasks/task_selection.h"
#include "ui/ui_frame.h"

namespace ui {

void UIFrame::ToggleTaskSelection(const std::string& tid, bool ticked) {
  state_.shown_list = std::make_shared<tasks::TaskList>(tasks::ToggleTaskSelection(*state_.shown_list, tid, ticked));
}

void UIFrame::OpenGroupHelp(const std::string& gid) {
  const tasks::SharedTaskList list = state_.shown_list;  // a dialog's loop may swap the list meanwhile
  for (const auto& group : list->groups) {
    if (group.gid == gid) OpenWebPageDialog(group.help_url);
  }
}

}  // namespace ui

/*
 * Returns a copy in which every task with the given TID takes the opposite of `ticked`, and each
 * group's and the list's selected flags are recomputed from the tasks.
 */
#include "tasks/task_selection.h"

#include <algorithm>

namespace tasks {

TaskList ToggleTaskSelection(const TaskList& list, std::string_view tid, bool ticked) {
  TaskList toggled = list;
  toggled.any_task_selected = false;
  for (auto& group : toggled.groups) {
    for (auto& task : group.tasks) {
      if (task.tid == tid) task.selected = !ticked;
    }
    group.selected = std::any_of(group.tasks.begin(), group.tasks.end(), [](const Task& t) { return t.selected; });
    toggled.any_task_selected = toggled.any_task_selected || group.selected;
  }
  return toggled;
}

}  // namespace tasks

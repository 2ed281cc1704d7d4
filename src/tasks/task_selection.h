#pragma once
// Ticking tasks in the self-chosen view. A task id may appear in several groups; a tick
// applies to every task that carries it.
#include <string_view>

#include "tasks/task_list.h"

namespace tasks {

// `ticked` is the check box's state at the click, before it changes: every task whose TID is
// `tid` gets the opposite state; each group is selected when any of its tasks is, and the
// list when any task is.
TaskList ToggleTaskSelection(const TaskList& list, std::string_view tid, bool ticked);

}  // namespace tasks

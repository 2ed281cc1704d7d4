/*
 * Tests that ToggleTaskSelection returns a new TaskList and leaves the one passed in unchanged. In
 * that new list every task with the given tid, in any group, ends up the opposite of the ticked
 * value passed, and each group's selected flag and the list's any_task_selected are recomputed
 * from the tasks.
 */
#include "tasks/task_selection.h"

#include <gtest/gtest.h>

namespace tasks {
namespace {

Task MakeTask(const char* tid, bool selected = true) {
  Task task;
  task.tid = tid;
  task.selected = selected;
  return task;
}

TaskGroup Group(std::vector<Task> tasks) {
  TaskGroup group;
  group.tasks = std::move(tasks);
  return group;
}

// Flattens a list to one bool vector per group, in task order, so expectations read group by
// group.
std::vector<std::vector<bool>> Ticks(const TaskList& list) {
  std::vector<std::vector<bool>> ticks;
  for (const auto& group : list.groups) {
    ticks.emplace_back();
    for (const auto& task : group.tasks) ticks.back().push_back(task.selected);
  }
  return ticks;
}

TEST(ToggleTaskSelection, FlipsEveryTaskOfThatIdInEveryGroup) {
  TaskList list;
  list.groups = {Group({MakeTask("7"), MakeTask("8")}), Group({MakeTask("9"), MakeTask("7")})};
  const TaskList toggled = ToggleTaskSelection(list, "7", /*ticked=*/true);
  // Both tasks with tid 7 are cleared, though they sit in different groups. Group 0 still counts
  // as selected because task 8 stays ticked.
  EXPECT_EQ(Ticks(toggled), (std::vector<std::vector<bool>>{{false, true}, {true, false}}));
  EXPECT_TRUE(toggled.groups[0].selected);
  EXPECT_TRUE(toggled.any_task_selected);
  EXPECT_EQ(Ticks(list), (std::vector<std::vector<bool>>{{true, true}, {true, true}})) << "the shared list stays";
}

TEST(ToggleTaskSelection, GroupsAndTheListFollowTheirTasks) {
  TaskList list;
  list.groups = {Group({MakeTask("1"), MakeTask("2", false)}), Group({MakeTask("3", false)})};
  // Task 1 was the only ticked task, so clearing it leaves both groups and the list unselected.
  TaskList toggled = ToggleTaskSelection(list, "1", true);
  EXPECT_FALSE(toggled.groups[0].selected);
  EXPECT_FALSE(toggled.groups[1].selected);
  EXPECT_FALSE(toggled.any_task_selected);
  // The second call toggles the previous result, not list, so two clicks add up. Passing false for
  // the unticked task 3 ticks it, which selects group 1 and the list while group 0 stays off.
  toggled = ToggleTaskSelection(toggled, "3", false);
  EXPECT_FALSE(toggled.groups[0].selected);
  EXPECT_TRUE(toggled.groups[1].selected);
  EXPECT_TRUE(toggled.any_task_selected);
}

}  // namespace
}  // namespace tasks

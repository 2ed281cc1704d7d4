#pragma once
// One task of a run: its engine under the type's turn, and the result file it wrote.

#include <optional>
#include <string>

#include "tasks/run_order.h"

namespace tasks {

struct TaskOutcome {
  int code = kEngineStartFailed;      // RunEngine's
  std::optional<std::string> result;  // the result file, when the engine finished and wrote it anew
};

// A cancel already signalled (also while the turn was awaited) starts no engine: kEngineStopped.
TaskOutcome RunTask(const TaskGroup& group, const Task& task, const RunSettings& settings,
                    const util::CancelEvent* cancel);

}  // namespace tasks

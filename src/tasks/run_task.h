#pragma once
// One task of a run: its engine under the type's turn, and the result file it wrote.

#include <optional>
#include <string>
#include <string_view>

#include "tasks/run_order.h"

namespace tasks {

struct TaskOutcome {
  int code = kEngineStartFailed;      // RunEngine's
  std::optional<std::string> result;  // the result file, when the engine finished and wrote it anew
};

// Whether a group's type may name its engine: the type comes from the wire, so it is a plain
// name (letters, digits, "-", "_") and never one of the client's own programs, which would
// otherwise run with arguments of the server's choosing.
bool IsEngineType(std::string_view type);

// A type that names no engine starts nothing: kEngineStartFailed, as for a missing engine.
// A cancel already signalled (also while the turn was awaited) starts no engine: kEngineStopped.
TaskOutcome RunTask(const TaskGroup& group, const Task& task, const RunSettings& settings,
                    const util::CancelEvent* cancel);

}  // namespace tasks

#pragma once
// Engine programs: one per task group type, started once per task with the task's target and
// arguments, bounded in time and stoppable by the user. An engine runs in a process group of
// its own, and when RunEngine returns nothing of that group is left running: a stopped engine
// and whatever it started are killed, and so are the leftovers of one that ended by itself.

#include <chrono>
#include <string>
#include <vector>

#include "tasks/task_list.h"
#include "util/child_process.h"

namespace tasks {

// RunEngine's results; only kEngineFinished counts as a finished task.
inline constexpr int kEngineFinished = 0;     // ended by itself within the limit, whatever its exit status
inline constexpr int kEngineStartFailed = -1;
inline constexpr int kEngineStuck = -2;       // stopped, and still running after_stop later (then killed)
inline constexpr int kEngineStopped = -3;     // stopped, and ended within after_stop

struct EngineLimits {
  std::chrono::milliseconds limit{120000};     // how long an engine may run
  std::chrono::milliseconds after_stop{5000};  // how long a stopped engine gets to end
};

// The engine's arguments: des_url, "-i", the TID, then param's words, split as the Windows C
// runtime splits the command line " " + des_url + " " + engine_arguments. Nothing is cut.
std::vector<std::string> EngineArguments(const Task& task);

// Starts `program` in a new session (no terminal, standard streams on /dev/null) and waits
// until it ends, `limits.limit` passes or `cancel` (may be null) is signalled. A stop asks the
// whole process group to end (SIGTERM) and waits `limits.after_stop` more; then the group is
// killed. Blocks the calling thread throughout; returns one of the codes above.
int RunEngine(const std::string& program, const std::vector<std::string>& arguments, const EngineLimits& limits,
              const util::CancelEvent* cancel);

}  // namespace tasks

#include "tasks/engine_runner.h"

#include <signal.h>

#include "util/command_line.h"
#include "util/simple_log.h"

namespace tasks {

std::vector<std::string> EngineArguments(const Task& task) {
  // A stand-in program name: the runtime reads the text after the leading blank as arguments,
  // with their quoting rules, and the program name takes none of them.
  std::vector<std::string> arguments = util::SplitCommandLine("engine " + task.des_url + " " + task.engine_arguments);
  arguments.erase(arguments.begin());
  return arguments;
}

int RunEngine(const std::string& program, const std::vector<std::string>& arguments, const EngineLimits& limits,
              const util::CancelEvent* cancel) {
  using Clock = util::ChildProcess::Clock;
  std::error_code error;
  util::ChildProcess engine = util::ChildProcess::Spawn(program, arguments, error);
  if (error) return kEngineStartFailed;

  const Clock::time_point deadline = Clock::now() + limits.limit;
  util::WaitResult waited = cancel != nullptr ? engine.Wait(deadline, *cancel) : engine.Wait(deadline);
  if (waited.outcome == util::WaitOutcome::kExited) {
    // It still counts as finished, but whoever reads the log should learn why its result may
    // be partial.
    if (waited.signal != 0) LOG_W("engine %s ended by signal %d", program.c_str(), waited.signal);
    engine.Stop();  // what it left running in its group must not meddle with the next task
    return kEngineFinished;
  }
  // The engine is not reaped yet, so its id still names its group.
  kill(-engine.pid(), SIGTERM);
  waited = engine.Wait(Clock::now() + limits.after_stop);
  engine.Stop();
  return waited.outcome == util::WaitOutcome::kExited ? kEngineStopped : kEngineStuck;
}

}  // namespace tasks

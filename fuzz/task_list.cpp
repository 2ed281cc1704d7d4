// The task list the web server hands out, with the route commands it asks the client to start.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "tasks/task_list.h"
#include "util/command_line.h"

namespace {

// Records instead of starting anything.
class RecordedCommands : public tasks::RouteCommands {
 public:
  void Start(const std::string& command_line, bool) override { started.push_back(command_line); }
  void PauseAfterPostCommand() override {}

  std::vector<std::string> started;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RecordedCommands commands;
  const tasks::ParsedTaskList parsed = tasks::ParseTaskListText(fuzz::AsText(data, size), commands);
  for (const std::string& command : commands.started) {
    FUZZ_CHECK(!command.empty() && command.find('\0') == std::string::npos);
    util::SplitCommandLine(command);
  }
  for (const tasks::TaskGroup& group : parsed.list.groups) {
    // The type names a program and a result file in the client's own folders.
    FUZZ_CHECK(!group.type.empty() && group.type != "." && group.type != "..");
    FUZZ_CHECK(group.type.find_first_of("/\\") == std::string::npos);
    FUZZ_CHECK(group.type.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos);
    for (const tasks::Task& task : group.tasks) {
      FUZZ_CHECK(task.engine_arguments.starts_with("-i " + task.tid));
      if (!task.groupname.empty()) FUZZ_CHECK(group.group_names.contains(task.groupname));
    }
  }
  if (!parsed.groupid.empty()) FUZZ_CHECK(parsed.interval.has_value());
  return 0;
}

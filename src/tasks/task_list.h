#pragma once
// The task list the web server hands out: routes of task groups, each group run by one engine
// program (named after its type) over its tasks in order.
//
// A list is replaced whole and never changed in place once shared: the window keeps a
// SharedTaskList and swaps in a new one (after a parse, or a changed copy after a tick or a
// verdict), so a run that took the pointer keeps a consistent list for as long as it runs.
//
// Reading stops at the first error (malformed XML, a missing attribute, an integer that does
// not convert, a type that is no plain file name, a route command holding a NUL); the groups
// complete by then make the list, the group being read is dropped, and the route's postcmd is
// not started (nor its precmd, when a command of the route is refused).

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/client_config.h"

namespace tasks {

struct Task {
  bool selected = true;  // ticked in the self-chosen view; an unticked task runs but is not uploaded
  std::string alias;
  std::string weight;
  std::string tid;
  std::string des_url;
  std::string param;
  std::string engine_arguments;  // "-i " + tid, then " " + param when param is not empty
  std::string groupname;
};

struct TaskGroup {
  bool selected = true;  // at least one of its tasks is ticked
  std::string type;      // lower case: the engine program, result file and row icon
  std::string alias;
  std::string result;
  std::string gid;
  std::string score;     // filled by the verdict
  std::string help_url;  // filled by the verdict
  std::vector<Task> tasks;
  std::set<std::string> group_names;  // distinct non-empty groupnames, in byte order
};

struct TaskList {
  bool any_task_selected = true;
  std::vector<TaskGroup> groups;
};

using SharedTaskList = std::shared_ptr<const TaskList>;

// Where a parse starts the route commands; the client starts them detached and pauses one
// second after each postcmd, tests record them.
class RouteCommands {
 public:
  virtual ~RouteCommands() = default;
  virtual void Start(const std::string& command_line, bool shown) = 0;
  virtual void PauseAfterPostCommand() = 0;
};

// Starts commands from the installation's routes folder only, without a shell and without
// waiting; the pause is one real second.
RouteCommands& ClientRouteCommands();

// What one document yields.
struct ParsedTaskList {
  TaskList list;
  std::optional<std::int32_t> interval;  // the list's proposed test period, when it could be read
  std::string groupid;                   // empty unless the whole document was read and named one
};

ParsedTaskList ParseTaskListText(std::string_view body, RouteCommands& commands);

// The configured period only grows, only past 60 seconds, and only while tests run by themselves.
void ApplyListInterval(std::int32_t list_interval, config::ClientConfig& config);

// The shortest period of the automatic test. The configuration comes from the wire; a period of
// 0 would run tests back to back, hundreds of list requests a second.
inline constexpr std::int32_t kShortestInterval = 60;
// Raises a configured period below it to it, with a W line.
void ApplyIntervalFloor(config::ClientConfig& config);

// Reads an answer of the list request: `list` is replaced, the test id takes a non-empty
// groupid and the configured interval may grow.
void ParseTaskList(std::string_view body, SharedTaskList& list, std::string& test_id, config::ClientConfig& config,
                   RouteCommands& commands = ClientRouteCommands());

}  // namespace tasks

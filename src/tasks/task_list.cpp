/*
 * Turns the server's task-list XML into a TaskList and adjusts the client's test interval.
 * ParseTaskListText converts the body to the narrow encoding, checks its nesting depth, reads it
 * with Boost.PropertyTree and walks tasks, then route, then taskgroup, then task; any ptree_error
 * ends the walk and keeps the groups already pushed. Each route's precmd starts before its groups
 * are read and its postcmd after them, through the RouteCommands passed in. ParseTaskList then
 * applies the interval and groupid and publishes the result as a new shared list.
 */
#include "tasks/task_list.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <chrono>
#include <sstream>
#include <thread>

#include "util/command_line.h"
#include "util/paths.h"
#include "util/simple_log.h"
#include "util/text.h"
#include "util/xml_depth.h"

namespace tasks {
namespace {

namespace pt = boost::property_tree;

// The client's starter ignores the shown flag and resolves every command against the current
// layout's routes folder.
class DetachedRouteCommands : public RouteCommands {
 public:
  void Start(const std::string& command_line, bool) override {
    util::StartRouteCommand(command_line, util::CurrentLayout().routes);
  }
  // Blocks the parsing thread for a full second after each postcmd.
  void PauseAfterPostCommand() override { std::this_thread::sleep_for(std::chrono::seconds(1)); }
};

// get<> without a default throws ptree_bad_path when the attribute is absent, so every attribute
// read through here is required.
std::string Attribute(const pt::ptree& node, const char* name) {
  return node.get<std::string>(std::string("<xmlattr>.") + name);
}

// Lower-cases only ASCII letters, byte by byte, so other bytes pass unchanged and the result does
// not depend on the locale.
std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A type becomes a file name; one that could reach outside the client's folders is refused.
void CheckType(const std::string& type) {
  if (type.empty() || type == "." || type == ".." || type.find_first_of("/\\") != std::string::npos) {
    throw pt::ptree_error("task group type \"" + type + "\" is not a plain file name");
  }
}

Task ReadTask(const pt::ptree& node) {
  Task task;
  task.alias = Attribute(node, "alias");
  task.weight = Attribute(node, "weight");
  task.tid = Attribute(node, "TID");
  task.des_url = Attribute(node, "des_url");
  task.param = Attribute(node, "param");
  task.groupname = node.get<std::string>("<xmlattr>.groupname", "");
  // For tid "12" and param "-n 3" this gives "-i 12 -n 3"; an empty param adds no trailing space.
  task.engine_arguments = "-i " + task.tid + (task.param.empty() ? "" : " " + task.param);
  return task;
}

TaskGroup ReadGroup(const pt::ptree& node) {
  TaskGroup group;
  // Lower-cased before the check, so "PING" and "ping" name the same engine and file.
  group.type = AsciiLower(Attribute(node, "type"));
  CheckType(group.type);
  group.alias = Attribute(node, "alias");
  group.result = Attribute(node, "result");
  group.gid = Attribute(node, "gid");
  // Only task children count, and the <xmlattr> node and other elements are skipped; a throw
  // inside ReadTask drops the whole group because it is not pushed yet.
  for (const auto& [name, child] : node) {
    if (name != "task") continue;
    group.tasks.push_back(ReadTask(child));
    if (!group.tasks.back().groupname.empty()) group.group_names.insert(group.tasks.back().groupname);
  }
  return group;
}

// A NUL (from "&#0;") would cut the command line short where it is started.
std::string CommandAttribute(const pt::ptree& route, const char* name) {
  std::string command = Attribute(route, name);
  if (command.find('\0') != std::string::npos) throw pt::ptree_error(std::string(name) + " holds a NUL character");
  return command;
}

void ReadRoute(const pt::ptree& route, TaskList& list, RouteCommands& commands) {
  Attribute(route, "routeid");  // required, though nothing uses it
  // Both commands are checked before either starts, so a refused postcmd also keeps precmd from
  // running.
  const std::string precmd = CommandAttribute(route, "precmd");
  const std::string postcmd = CommandAttribute(route, "postcmd");
  if (!precmd.empty()) commands.Start(precmd, false);
  // A group that throws leaves the groups before it in the list and skips the postcmd below.
  for (const auto& [name, child] : route) {
    if (name == "taskgroup") list.groups.push_back(ReadGroup(child));
  }
  if (!postcmd.empty()) {
    commands.Start(postcmd, true);
    commands.PauseAfterPostCommand();
  }
}

}  // namespace

RouteCommands& ClientRouteCommands() {
  static DetachedRouteCommands commands;
  return commands;
}

ParsedTaskList ParseTaskListText(std::string_view body, RouteCommands& commands) {
  ParsedTaskList parsed;
  try {
    std::string narrow = util::Utf8ToNarrow(body);
    if (!util::XmlDepthWithin(narrow)) return parsed;  // too deep for the recursive reader
    std::istringstream text(std::move(narrow));
    pt::ptree document;
    pt::read_xml(text, document);
    const pt::ptree& root = document.get_child("tasks");
    // The interval is read before any route, so a missing or non-int32 interval yields no groups
    // at all and leaves parsed.interval empty.
    parsed.interval = root.get<std::int32_t>("<xmlattr>.interval");
    for (const auto& [name, child] : root) {
      if (name == "route") ReadRoute(child, parsed.list, commands);
    }
    // Read last, so it is set only when every route parsed; a missing groupid is simply empty.
    parsed.groupid = root.get<std::string>("<xmlattr>.groupid", "");
  } catch (const pt::ptree_error&) {
    // What was complete stays; the rest of the document is lost, silently.
  }
  return parsed;
}

void ApplyListInterval(std::int32_t list_interval, config::ClientConfig& config) {
  // Example: list 120, autotask on, configured 90 gives 120; a list of 60 or less, autotask off,
  // or a configured 120 or more leaves it unchanged.
  if (list_interval > 60 && config.autotask && config.interval < list_interval) config.interval = list_interval;
}

void ApplyIntervalFloor(config::ClientConfig& config) {
  if (config.interval >= kShortestInterval) return;
  LOG_W("the configured test interval of %d s is below %d s; %d s it is", static_cast<int>(config.interval),
        static_cast<int>(kShortestInterval), static_cast<int>(kShortestInterval));
  config.interval = kShortestInterval;
}

void ParseTaskList(std::string_view body, SharedTaskList& list, std::string& test_id, config::ClientConfig& config,
                   RouteCommands& commands) {
  ParsedTaskList parsed = ParseTaskListText(body, commands);
  if (parsed.interval) ApplyListInterval(*parsed.interval, config);
  if (!parsed.groupid.empty()) test_id = parsed.groupid;
  // Replaced even when the parse failed, so a bad answer leaves an empty or partial list, never
  // the old one.
  list = std::make_shared<const TaskList>(std::move(parsed.list));
}

}  // namespace tasks

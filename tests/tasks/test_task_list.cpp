/*
 * Tests the reading of an XML task list. ParseTaskListText walks the tasks element in document
 * order, keeps each route's task groups and tasks, and starts each route's precmd and postcmd
 * through a RouteCommands object as it passes them. ParseTaskList stores the result into a shared
 * list, the test id and the client configuration. A reading error keeps what was complete before
 * it and stops there. Unreadable documents and those nested too deeply give an empty list. The
 * last tests run real route command scripts and the client's own starter.
 */
#include "tasks/task_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>

#include "support/own_log.h"
#include "support/scratch_dir.h"
#include "util/command_line.h"
#include "util/paths.h"

namespace tasks {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::ReadFile;
using testing_support::ScratchDir;

// Records what a parse starts, in order.
class RecordedCommands : public RouteCommands {
 public:
  // Records whether each command was started shown or hidden, so tests can compare the exact
  // sequence, pauses included.
  void Start(const std::string& command_line, bool shown) override {
    events.push_back((shown ? "shown " : "hidden ") + command_line);
  }
  void PauseAfterPostCommand() override { events.push_back("pause"); }
  std::vector<std::string> events;
};

std::vector<std::string> Gids(const TaskList& list) {
  std::vector<std::string> gids;
  for (const TaskGroup& group : list.groups) gids.push_back(group.gid);
  return gids;
}

// Only lowercase route elements directly under tasks are read. The Route element, the task group
// outside any route and the note child are all skipped.
constexpr const char* kTwoRoutes = R"(<?xml version="1.0" encoding="utf-8"?>
<tasks interval="3600" groupid="x1">
  <route routeid="r1" precmd="" postcmd="">
    <taskgroup type="PING" alias="网络连通" result="时延" gid="7">
      <task alias="校园门户" weight="1" TID="7" des_url="portal.campus.test" param="" groupname="B"/>
      <task alias="教务系统" weight="2" TID="8" des_url="jw.campus.test" param="-c 3" groupname="B"/>
      <task alias="图书馆" weight="1" TID="9" des_url="lib.campus.test" param="-c 3 -s 64" groupname="A"/>
      <task alias="无分组" weight="1" TID="10" des_url="x.campus.test" param=""/>
      <note text="children with other names are skipped"/>
    </taskgroup>
  </route>
  <Route routeid="r9" precmd="" postcmd="">
    <taskgroup type="http" alias="skipped" result="r" gid="99"/>
  </Route>
  <taskgroup type="http" alias="not under a route" result="r" gid="98"/>
  <route routeid="r2" precmd="" postcmd="">
    <taskgroup type="Http" alias=" 网页 &amp; 下载 " result="速率" gid="8">
      <task alias="首页" weight="1" TID="11" des_url="http://www.campus.test/?a=1&amp;b=2" param="" groupname=""/>
    </taskgroup>
  </route>
</tasks>
)";

TEST(ParseTaskListText, ReadsRoutesGroupsAndTasksInDocumentOrder) {
  RecordedCommands commands;
  ParsedTaskList parsed = ParseTaskListText(kTwoRoutes, commands);
  EXPECT_EQ(parsed.interval, 3600);
  EXPECT_EQ(parsed.groupid, "x1");
  EXPECT_TRUE(parsed.list.any_task_selected);
  ASSERT_THAT(Gids(parsed.list), ElementsAre("7", "8"));

  const TaskGroup& ping = parsed.list.groups[0];
  // The type is lowercased, so PING and Http become ping and http.
  EXPECT_EQ(ping.type, "ping");
  EXPECT_EQ(ping.alias, "网络连通");
  EXPECT_EQ(ping.result, "时延");
  EXPECT_TRUE(ping.selected);
  EXPECT_EQ(ping.score, "");
  EXPECT_EQ(ping.help_url, "");
  // group_names holds the distinct non-empty groupname values in sorted order: tasks marked B, B
  // and A plus one without the attribute give A, B.
  EXPECT_THAT(ping.group_names, ElementsAre("A", "B"));
  ASSERT_EQ(ping.tasks.size(), 4u);
  // Engine arguments are -i and the TID, then a space and the param only when the param is not
  // empty: TID 8 with "-c 3" gives "-i 8 -c 3".
  EXPECT_EQ(ping.tasks[0].engine_arguments, "-i 7");
  EXPECT_EQ(ping.tasks[1].engine_arguments, "-i 8 -c 3");
  EXPECT_EQ(ping.tasks[2].engine_arguments, "-i 9 -c 3 -s 64");
  EXPECT_EQ(ping.tasks[1].alias, "教务系统");
  EXPECT_EQ(ping.tasks[1].weight, "2");
  EXPECT_EQ(ping.tasks[1].tid, "8");
  EXPECT_EQ(ping.tasks[1].des_url, "jw.campus.test");
  EXPECT_EQ(ping.tasks[1].param, "-c 3");
  EXPECT_EQ(ping.tasks[3].groupname, "");
  for (const Task& task : ping.tasks) EXPECT_TRUE(task.selected);

  const TaskGroup& http = parsed.list.groups[1];
  EXPECT_EQ(http.type, "http");
  EXPECT_EQ(http.alias, " 网页 & 下载 ");  // entities decoded, nothing trimmed
  EXPECT_EQ(http.tasks.at(0).des_url, "http://www.campus.test/?a=1&b=2");
  EXPECT_THAT(http.group_names, IsEmpty());
  // Both routes have empty precmd and postcmd, so nothing is started.
  EXPECT_THAT(commands.events, IsEmpty());
}

TEST(ParseTaskListText, AByteOrderMarkChangesNothing) {
  RecordedCommands commands;
  ParsedTaskList with_mark = ParseTaskListText(std::string("\xEF\xBB\xBF") + kTwoRoutes, commands);
  EXPECT_THAT(Gids(with_mark.list), ElementsAre("7", "8"));
  EXPECT_EQ(with_mark.groupid, "x1");
}

TEST(ParseTaskListText, RouteCommandsRunAroundTheirGroups) {
  RecordedCommands commands;
  ParsedTaskList parsed = ParseTaskListText(R"(<tasks interval="60">
      <route routeid="a" precmd="pre-a --x" postcmd="post-a">
        <taskgroup type="ping" alias="" result="" gid="1"/>
      </route>
      <route routeid="b" precmd="" postcmd="post-b"/>
      <route routeid="c" precmd="pre-c" postcmd=""/>
    </tasks>)",
                                            commands);
  EXPECT_THAT(Gids(parsed.list), ElementsAre("1"));
  // A precmd starts hidden before its groups, and a postcmd starts shown followed by a pause. As
  // routes b and c show, an empty command is neither started nor followed by a pause.
  EXPECT_THAT(commands.events,
              ElementsAre("hidden pre-a --x", "shown post-a", "pause", "shown post-b", "pause", "hidden pre-c"));
}

TEST(ParseTaskListText, AReadingErrorKeepsTheGroupsCompleteBeforeIt) {
  RecordedCommands commands;
  ParsedTaskList parsed = ParseTaskListText(R"(<tasks interval="120" groupid="x1">
      <route routeid="a" precmd="" postcmd="post-a">
        <taskgroup type="ping" alias="" result="" gid="1">
          <task alias="t" weight="1" TID="1" des_url="d" param=""/>
        </taskgroup>
      </route>
      <route routeid="b" precmd="pre-b" postcmd="post-b">
        <taskgroup type="ping" alias="" result="" gid="2"/>
        <taskgroup type="http" alias="" result="" gid="3">
          <task alias="ok" weight="1" TID="2" des_url="d" param=""/>
          <task alias="no weight" TID="3" des_url="d" param=""/>
        </taskgroup>
        <taskgroup type="dns" alias="" result="" gid="4"/>
      </route>
      <route routeid="c" precmd="pre-c" postcmd=""/>
    </tasks>)",
                                            commands);
  // Group 3 fails on its task without weight and is dropped whole, task ok included. Group 2
  // before it is kept even without tasks, and group 4 and route c are never read.
  EXPECT_THAT(Gids(parsed.list), ElementsAre("1", "2"));
  // Route b's precmd had already run when the error came, but its postcmd is never started.
  EXPECT_THAT(commands.events, ElementsAre("shown post-a", "pause", "hidden pre-b"));
  EXPECT_EQ(parsed.interval, 120);  // read before the error
  EXPECT_EQ(parsed.groupid, "");    // read after it: never reached
}

TEST(ParseTaskListText, EveryRequiredAttributeCounts) {
  const std::string group_attrs[] = {"type", "alias", "result", "gid"};
  const std::string task_attrs[] = {"alias", "weight", "TID", "des_url", "param"};
  // Builds a list whose second group, or that group's single task, lacks the named attribute; an
  // empty name drops nothing.
  auto document = [](const std::string& group_drop, const std::string& task_drop) {
    auto attr = [](const std::string& name, const std::string& drop, const std::string& value) {
      return name == drop ? std::string() : " " + name + "=\"" + value + "\"";
    };
    return "<tasks interval=\"60\"><route routeid=\"r\" precmd=\"\" postcmd=\"\">"
           "<taskgroup type=\"ping\" alias=\"\" result=\"\" gid=\"1\"/>"
           "<taskgroup" + attr("type", group_drop, "ping") + attr("alias", group_drop, "a") +
           attr("result", group_drop, "r") + attr("gid", group_drop, "2") + "><task" +
           attr("alias", task_drop, "a") + attr("weight", task_drop, "1") + attr("TID", task_drop, "5") +
           attr("des_url", task_drop, "d") + attr("param", task_drop, "") + "/></taskgroup></route></tasks>";
  };
  RecordedCommands commands;
  // Dropping any one group or task attribute turns the second group into a reading error and
  // leaves only group 1. groupname is not among the required attributes.
  EXPECT_THAT(Gids(ParseTaskListText(document("", ""), commands).list), ElementsAre("1", "2"));
  for (const std::string& drop : group_attrs) {
    EXPECT_THAT(Gids(ParseTaskListText(document(drop, ""), commands).list), ElementsAre("1")) << "group " << drop;
  }
  for (const std::string& drop : task_attrs) {
    EXPECT_THAT(Gids(ParseTaskListText(document("", drop), commands).list), ElementsAre("1")) << "task " << drop;
  }
}

TEST(ParseTaskListText, ATypeThatIsNoPlainFileNameIsAReadingError) {
  // Types that are empty, dot names, or hold a slash or backslash are refused.
  const std::string types[] = {"", ".", "..", "../../bin/sh", "a/b", "a\\b", "/usr/bin/id"};
  RecordedCommands commands;
  for (const std::string& type : types) {
    ParsedTaskList parsed = ParseTaskListText(
        "<tasks interval=\"60\"><route routeid=\"r\" precmd=\"\" postcmd=\"post\">"
        "<taskgroup type=\"ping\" alias=\"\" result=\"\" gid=\"1\"/>"
        "<taskgroup type=\"" + type + "\" alias=\"\" result=\"\" gid=\"2\"/>"
        "</route></tasks>",
        commands);
    EXPECT_THAT(Gids(parsed.list), ElementsAre("1")) << type;
  }
  // The error ends the route before its postcmd could start.
  EXPECT_THAT(commands.events, IsEmpty());  // the postcmd never ran
}

TEST(ParseTaskListText, ARouteCommandHoldingANulIsAReadingErrorAndNothingOfItsRouteStarts) {
  auto document = [](const std::string& precmd, const std::string& postcmd) {
    return "<tasks interval=\"60\" groupid=\"x1\">"
           "<route routeid=\"a\" precmd=\"pre-a\" postcmd=\"post-a\"><taskgroup type=\"ping\" alias=\"\" result=\"\" gid=\"1\"/></route>"
           "<route routeid=\"b\" precmd=\"" + precmd + "\" postcmd=\"" + postcmd + "\">"
           "<taskgroup type=\"ping\" alias=\"\" result=\"\" gid=\"2\"/></route>"
           "<route routeid=\"c\" precmd=\"pre-c\" postcmd=\"\"/></tasks>";
  };
  RecordedCommands accepted;
  EXPECT_THAT(Gids(ParseTaskListText(document("a&#1;b", "c"), accepted).list), ElementsAre("1", "2"));
  // The literal is split after \x01 so the following b is not read as another hex digit; character
  // 1 passes into the command unchanged.
  EXPECT_THAT(accepted.events, ElementsAre("hidden pre-a", "shown post-a", "pause", "hidden a\x01" "b", "shown c", "pause", "hidden pre-c"));

  // A NUL in either command, written in decimal or hex, refuses route b before its precmd starts.
  // Only route a's commands run, and nothing after route b is read.
  const std::pair<std::string, std::string> refused[] = {{"a&#0;b", "c"}, {"a", "c&#0;"}, {"&#0;", ""}, {"", "&#x0;x"}};
  for (const auto& [precmd, postcmd] : refused) {
    RecordedCommands commands;
    ParsedTaskList parsed = ParseTaskListText(document(precmd, postcmd), commands);
    EXPECT_THAT(Gids(parsed.list), ElementsAre("1")) << precmd << " " << postcmd;
    EXPECT_THAT(commands.events, ElementsAre("hidden pre-a", "shown post-a", "pause")) << precmd << " " << postcmd;
    EXPECT_EQ(parsed.groupid, "") << precmd << " " << postcmd;
  }
}

TEST(ParseTaskListText, UnreadableDocumentsGiveAnEmptyList) {
  // Each document either fails to parse, has another root, lacks an interval or has one that is
  // not a plain number.
  const std::string documents[] = {
      "", "not xml", "<tasks interval=\"60\"><route>", "<list interval=\"60\"/>", "<tasks/>",
      "<tasks interval=\"60s\"><route routeid=\"r\" precmd=\"\" postcmd=\"\"/></tasks>",
  };
  RecordedCommands commands;
  for (const std::string& document : documents) {
    ParsedTaskList parsed = ParseTaskListText(document, commands);
    EXPECT_THAT(parsed.list.groups, IsEmpty()) << document;
    // An empty list still reports a selected task.
    EXPECT_TRUE(parsed.list.any_task_selected);
    EXPECT_FALSE(parsed.interval.has_value()) << document;
  }
  // Spaces around the interval's digits are accepted.
  EXPECT_EQ(ParseTaskListText("<tasks interval=\" 61 \"/>", commands).interval, 61);
}

// A list with one group whose deepest element sits at `depth`, below an element of its own.
std::string TaskListNestedTo(std::size_t depth, bool closed) {
  std::string list = R"(<tasks interval="60"><route routeid="r" precmd="" postcmd="">)"
                     R"(<taskgroup type="ping" alias="" result="" gid="1"/></route>)";
  // The tasks element counts as the first level, so depth 64 adds 63 nested a elements.
  for (std::size_t i = 1; i < depth; ++i) list += "<a>";
  if (!closed) return list;
  for (std::size_t i = 1; i < depth; ++i) list += "</a>";
  return list + "</tasks>";
}

TEST(ParseTaskListText, DocumentsNestedTooDeeplyAreRefusedUnread) {
  struct Case {
    std::size_t depth;
    bool closed;
    bool read;
  };
  // Depth 64 is read and depth 65 is refused. A refusal leaves even the route before the deep part
  // unread, so the depth is checked before anything is taken from the document, closed or not.
  const Case cases[] = {{64, true, true}, {65, true, false}, {30001, true, false}, {30001, false, false}};
  RecordedCommands commands;
  for (const Case& c : cases) {
    ParsedTaskList parsed = ParseTaskListText(TaskListNestedTo(c.depth, c.closed), commands);
    EXPECT_EQ(parsed.interval.has_value(), c.read) << c.depth;
    EXPECT_EQ(Gids(parsed.list).size(), c.read ? 1u : 0u) << c.depth;
  }
}

TEST(ApplyListInterval, OnlyRaisesAndOnlyWithAutotask) {
  struct Case {
    std::int32_t list;
    bool autotask;
    std::int32_t configured, expected;
  };
  // The list interval replaces the configured one only with autotask on and only when larger: 61
  // over 30 gives 61 and 61 under 120 keeps 120. A list interval of 60 keeps 30 although it is
  // larger.
  const Case cases[] = {
      {61, true, 30, 61}, {60, true, 30, 30}, {61, true, 120, 120}, {61, false, 30, 30}, {3600, true, 3599, 3600},
  };
  for (const Case& c : cases) {
    config::ClientConfig config;
    config.autotask = c.autotask;
    config.interval = c.configured;
    ApplyListInterval(c.list, config);
    EXPECT_EQ(config.interval, c.expected) << c.list << " " << c.autotask << " " << c.configured;
  }
}

class ParseTaskListTest : public ::testing::Test {
 protected:
  RecordedCommands commands_;
  config::ClientConfig config_;
};

TEST_F(ParseTaskListTest, ReplacesTheListTakesTheGroupidAndRaisesTheInterval) {
  config_.autotask = true;
  config_.interval = 30;
  SharedTaskList list;
  std::string test_id = "RT-5b1e";
  // A non-empty groupid replaces the test id, and the interval of 61 is applied because autotask
  // is on.
  ParseTaskList("<tasks interval=\"61\" groupid=\"x1\"/>", list, test_id, config_, commands_);
  ASSERT_NE(list, nullptr);
  // Even a list without groups is stored as a non-null list.
  EXPECT_THAT(list->groups, IsEmpty());
  EXPECT_EQ(test_id, "x1");
  EXPECT_EQ(config_.interval, 61);
}

TEST_F(ParseTaskListTest, AnEmptyGroupidKeepsTheStartersTestId) {
  SharedTaskList list;
  std::string test_id = "RT-5b1e";
  ParseTaskList("<tasks interval=\"60\" groupid=\"\"/>", list, test_id, config_, commands_);
  EXPECT_EQ(test_id, "RT-5b1e");
  ASSERT_NE(list, nullptr);
}

TEST_F(ParseTaskListTest, ARunKeepsItsCopyWhileTheListIsReplaced) {
  SharedTaskList shown;
  std::string test_id;
  ParseTaskList(kTwoRoutes, shown, test_id, config_, commands_);
  SharedTaskList taken_by_run = shown;

  // The run's copy still holds the old groups, so replacing the shown list installs a new list
  // rather than changing the one already shared.
  ParseTaskList("<tasks interval=\"60\"/>", shown, test_id, config_, commands_);
  EXPECT_THAT(shown->groups, IsEmpty());
  EXPECT_THAT(Gids(*taken_by_run), ElementsAre("7", "8"));
}

// Starts each command like the client does, then waits for it, so the file shows the order.
class WaitingCommands : public RouteCommands {
 public:
  explicit WaitingCommands(std::string routes) : routes_(std::move(routes)) {}
  void Start(const std::string& command_line, bool) override {
    std::error_code error;
    // Spawns through the same route command helper with the given routes folder, then waits up to
    // 60 seconds so each script's line is written before parsing goes on.
    util::ChildProcess child = util::SpawnRouteCommand(command_line, routes_, error);
    ASSERT_FALSE(error) << command_line << ": " << error.message();
    child.Wait(util::ChildProcess::Clock::now() + std::chrono::seconds(60));  // ends when the script does
  }
  void PauseAfterPostCommand() override {}

 private:
  std::string routes_;
};

TEST(RouteCommandScripts, TheClientsStarterRefusesAProgramOutsideTheRoutesFolder) {
  testing_support::OwnLog log;
  // The client's starter refuses a command whose program is not in the routes folder and logs one
  // warning quoting the whole line.
  ClientRouteCommands().Start("/bin/sh -c \"echo taken\"", false);
  EXPECT_EQ(log.Count("[W]"), 1u);
  EXPECT_EQ(log.Count("] route command refused, only a program of " + util::CurrentLayout().routes +
                      " runs: \"/bin/sh -c \"echo taken\"\" ["),
            1u)
      << log.Text();
}

TEST(RouteCommandScripts, PrecmdRunsBeforeAndPostcmdAfterTheirRoute) {
  ScratchDir dir;
  const std::string log = (dir.path() / "order.txt").string();
  // The script appends its first argument as a line to the file named by its second; owner_all
  // makes it executable.
  const std::string script = dir.Write("routes/note.sh", "#!/bin/sh\necho \"$1\" >> \"$2\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  auto command = [&](const std::string& word) { return "note.sh \"" + word + "\" " + log; };
  WaitingCommands commands((dir.path() / "routes").string());
  // Single quotes around the attributes let each command hold the double quotes of its argument.
  ParsedTaskList parsed = ParseTaskListText(
      "<tasks interval=\"60\">"
      "<route routeid=\"a\" precmd='" + command("pre a") + "' postcmd='" + command("post a") + "'>"
      "<taskgroup type=\"ping\" alias=\"\" result=\"\" gid=\"1\"/></route>"
      "<route routeid=\"b\" precmd='" + command("pre b") + "' postcmd='" + command("post b") + "'>"
      "<taskgroup type=\"ping\" alias=\"\" result=\"\" gid=\"2\"><task alias=\"\" TID=\"1\" des_url=\"\" param=\"\"/>"
      "</taskgroup></route></tasks>",
      commands);
  EXPECT_THAT(Gids(parsed.list), ElementsAre("1"));
  // The task in route b has no weight, so route b becomes a reading error after its precmd ran and
  // post b never appears.
  EXPECT_EQ(ReadFile(log), "pre a\npost a\npre b\n");
}

}  // namespace
}  // namespace tasks

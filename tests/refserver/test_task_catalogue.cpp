/*
 * Checks the task catalogue the reference server hands to clients. It covers how list names from
 * the configuration map to list kinds, and that a task id belongs to the same group in every list.
 * It also checks that each target stays on the server's own machine, and that each group's type
 * has an engine source and an icon in the tree. Each list is built for a base URL, and targets are
 * checked against that base.
 */
#include "refserver/task_catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace refserver {
namespace {

using ::testing::Optional;

// Every list kind the catalogue serves; each test below walks all of them.
constexpr ListKind kKinds[] = {ListKind::kSimple, ListKind::kAdvance, ListKind::kDiy, ListKind::kPush};

TEST(TaskCatalogue, ListNamesAsTheConfigurationUsesThem) {
  EXPECT_EQ(ListKindOf("simple"), ListKind::kSimple);
  EXPECT_EQ(ListKindOf("advance"), ListKind::kAdvance);
  // "all" is a second name for the advance list, and the lookup is case-sensitive, so "Simple"
  // finds nothing.
  EXPECT_EQ(ListKindOf("all"), ListKind::kAdvance);
  EXPECT_EQ(ListKindOf("diy"), ListKind::kDiy);
  EXPECT_EQ(ListKindOf("push"), ListKind::kPush);
  EXPECT_EQ(ListKindOf("Simple"), std::nullopt);
  EXPECT_EQ(ListKindOf(""), std::nullopt);
}

// An upload names only its task, so a task id must mean one group in every list.
TEST(TaskCatalogue, EveryTaskIdBelongsToOneGroupInEveryList) {
  std::map<std::string, std::string> group_of;
  for (ListKind kind : kKinds) {
    for (const CatalogueGroup& group : TaskGroups(kind, "http://127.0.0.1:8000")) {
      EXPECT_FALSE(group.tasks.empty()) << group.gid;
      for (const CatalogueTask& task : group.tasks) {
        EXPECT_THAT(GroupOfTask(task.tid), Optional(group.gid)) << task.tid;
        // emplace keeps the first group seen for a tid, so a later list that files the same tid
        // under another group fails the check below.
        auto [known, added] = group_of.emplace(task.tid, group.gid);
        EXPECT_EQ(known->second, group.gid) << task.tid;
      }
    }
  }
  EXPECT_EQ(GroupOfTask("999"), std::nullopt);
  EXPECT_EQ(GroupOfTask(""), std::nullopt);
}

TEST(TaskCatalogue, TargetsStayOnTheServersOwnMachine) {
  for (ListKind kind : kKinds) {
    for (const CatalogueGroup& group : TaskGroups(kind, "http://127.0.0.1:8123")) {
      for (const CatalogueTask& task : group.tasks) {
        const std::string& url = task.des_url;
        // A target is either a bare local host name or a URL under exactly the base passed to
        // TaskGroups, followed by a slash.
        const bool local = url == "127.0.0.1" || url == "localhost" || url.starts_with("http://127.0.0.1:8123/");
        EXPECT_TRUE(local) << url;
        EXPECT_EQ(url.find(' '), std::string::npos) << "a blank splits the engine's arguments: " << url;
      }
    }
  }
}

TEST(TaskCatalogue, EveryTypeHasAnEngineAndAnIcon) {
  for (ListKind kind : kKinds) {
    for (const CatalogueGroup& group : TaskGroups(kind, "http://127.0.0.1:8000")) {
      // Both paths are built from the group's type, so a new type needs
      // tools/engines/<type>_engine.cpp and skin/img/<type>.png in the source tree.
      EXPECT_TRUE(std::filesystem::exists(std::string(ZEL_SOURCE_DIR) + "/tools/engines/" + group.type + "_engine.cpp"))
          << group.type;
      EXPECT_TRUE(std::filesystem::exists(std::string(ZEL_SOURCE_DIR) + "/skin/img/" + group.type + ".png"))
          << group.type;
    }
  }
}

}  // namespace
}  // namespace refserver

// The server's documents read by the client's own readers (configuration, task list) or at the
// property-tree paths the client reads (verdict, account, version).
#include "refserver/documents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <sstream>

#include "config/client_config.h"
#include "refserver/xml_and_commands.h"
#include "support/scratch_dir.h"
#include "tasks/task_list.h"

namespace refserver {
namespace {

namespace pt = boost::property_tree;
using refserver_testing::NoCommands;
using refserver_testing::ReadXml;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing_support::ScratchDir;

// The server's own base URL, which every document under test points the client back to.
constexpr const char* kSelf = "http://127.0.0.1:8123";

TEST(ConfigDocument, LoadsInTheClientWithEveryUrlAtTheServerNamingTheUid) {
  ScratchDir dir;
  // The document is written to disk and loaded by the client's real loader, so any drift between
  // the two fails here.
  const std::string path = dir.Write("config.xml", ConfigDocument(kSelf, "K7M2X9QA", true, 1800));
  config::ClientConfig config;
  ASSERT_EQ(config::LoadConfig(config, path), 0);
  EXPECT_TRUE(config.autotask);
  EXPECT_EQ(config.interval, 1800);
  EXPECT_EQ(config.account_uid, "K7M2X9QA");
  // The uid is also read straight from the file by ReadConfiguredUid, not only through LoadConfig.
  EXPECT_EQ(config::ReadConfiguredUid(path), "K7M2X9QA");
  const std::string prefix = std::string(kSelf) + "/dad-ozo/";
  for (const std::string* url : {&config.version_url, &config.download_url, &config.download_simple_url,
                                 &config.download_advance_url, &config.download_diy_url, &config.upload_url,
                                 &config.upload_group_url, &config.account_url, &config.ad_url}) {
    EXPECT_THAT(*url, StartsWith(prefix));
    // The client appends "&..." to every configured URL, so each carries a query already.
    EXPECT_NE(url->find('?'), std::string::npos) << *url;
    EXPECT_NE(url->find("uid=K7M2X9QA"), std::string::npos) << *url;
  }
  EXPECT_EQ(config.download_simple_url, prefix + "task.php?t=simple&uid=K7M2X9QA");
  EXPECT_EQ(config.download_advance_url, prefix + "task.php?t=advance&uid=K7M2X9QA");
  EXPECT_EQ(config.download_diy_url, prefix + "task.php?t=diy&uid=K7M2X9QA");
  EXPECT_EQ(config.upload_url, prefix + "upload.php?uid=K7M2X9QA");
  EXPECT_EQ(config.upload_group_url, prefix + "verdict.php?uid=K7M2X9QA");
  // The document has to set a positive first ad interval.
  EXPECT_GT(config.ad_firstinterval, 0);

  // A second document with autotask off and an interval of 60 shows both fields follow the
  // arguments.
  ASSERT_EQ(config::LoadConfig(config, dir.Write("off.xml", ConfigDocument(kSelf, "U1", false, 60))), 0);
  EXPECT_FALSE(config.autotask);
  EXPECT_EQ(config.interval, 60);
}

TEST(ConfigDocument, MarkupInAValueIsEscapedNotInterpreted) {
  ScratchDir dir;
  // A quote, angle brackets, an ampersand and an apostrophe must survive the round trip unchanged,
  // both as the uid and where the uid is embedded in a URL.
  const std::string uid = "a\"b<c>&d'";
  config::ClientConfig config;
  ASSERT_EQ(config::LoadConfig(config, dir.Write("config.xml", ConfigDocument(kSelf, uid, true, 3600))), 0);
  EXPECT_EQ(config.account_uid, uid);
  EXPECT_EQ(config.upload_url, std::string(kSelf) + "/dad-ozo/upload.php?uid=" + uid);
}

TEST(TaskListDocument, EveryListParsesInTheClientWithItsGroupsTasksAndArguments) {
  // Each list kind's catalogue groups are rendered, parsed back by the client's task-list parser,
  // and compared group by group and task by task.
  for (ListKind kind : {ListKind::kSimple, ListKind::kAdvance, ListKind::kDiy, ListKind::kPush}) {
    const std::vector<CatalogueGroup> groups = TaskGroups(kind, kSelf);
    // NoCommands records any command the parser would start; a task list must start none.
    NoCommands commands;
    const tasks::ParsedTaskList parsed = tasks::ParseTaskListText(TaskListDocument(groups, 900), commands);
    EXPECT_THAT(commands.started, IsEmpty());
    EXPECT_EQ(parsed.interval, 900);
    EXPECT_EQ(parsed.groupid, "");  // the client's own test id stays
    ASSERT_EQ(parsed.list.groups.size(), groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const tasks::TaskGroup& read = parsed.list.groups[g];
      EXPECT_EQ(read.type, groups[g].type);
      EXPECT_EQ(read.gid, groups[g].gid);
      EXPECT_EQ(read.alias, groups[g].alias);
      EXPECT_EQ(read.result, groups[g].result);
      ASSERT_EQ(read.tasks.size(), groups[g].tasks.size());
      for (std::size_t t = 0; t < read.tasks.size(); ++t) {
        const CatalogueTask& task = groups[g].tasks[t];
        EXPECT_EQ(read.tasks[t].tid, task.tid);
        EXPECT_EQ(read.tasks[t].des_url, task.des_url);
        EXPECT_EQ(read.tasks[t].groupname, task.groupname);
        // The client builds engine arguments as "-i TID", adding " PARAM" only when a parameter is
        // set; tid "ping" with param "-c 4" gives "-i ping -c 4".
        EXPECT_EQ(read.tasks[t].engine_arguments, "-i " + task.tid + (task.param.empty() ? "" : " " + task.param));
      }
    }
  }
}

TEST(TaskListDocument, TheSelfChosenListGroupsItsTasksUnderHeadings) {
  NoCommands commands;
  const tasks::ParsedTaskList parsed =
      tasks::ParseTaskListText(TaskListDocument(TaskGroups(ListKind::kDiy, kSelf), 3600), commands);
  // Every group of the self-chosen list must carry at least one heading name.
  for (const tasks::TaskGroup& group : parsed.list.groups) EXPECT_FALSE(group.group_names.empty()) << group.gid;
}

TEST(VerdictDocument, ReadsAtTheClientsPaths) {
  // The KPI text holds non-ASCII characters and angle brackets, which must come back intact at the
  // attribute path.
  const GroupVerdict verdict{true, 87, "丢包0% 时延1.5毫秒 <抖动>", "良好"};
  const pt::ptree tree = ReadXml(VerdictDocument("ping", verdict, std::string(kSelf) + "/dad-ozo/help.php?gid=ping&x=1"));
  EXPECT_EQ(tree.get<std::string>("result.gid.<xmlattr>.id"), "ping");
  EXPECT_EQ(tree.get<std::string>("result.success.<xmlattr>.value"), "1");
  EXPECT_EQ(tree.get<std::string>("result.qoe.<xmlattr>.value"), "87");
  EXPECT_EQ(tree.get<std::string>("result.kpi.<xmlattr>.value"), "丢包0% 时延1.5毫秒 <抖动>");
  EXPECT_EQ(tree.get<std::string>("result.comment.<xmlattr>.value"), "良好");
  // The "&" in the help URL must be escaped in the XML and restored by the reader.
  EXPECT_EQ(tree.get<std::string>("result.help.<xmlattr>.value"), std::string(kSelf) + "/dad-ozo/help.php?gid=ping&x=1");
  // A default GroupVerdict reports failure as "0".
  EXPECT_EQ(ReadXml(VerdictDocument("d", GroupVerdict{}, "")).get<std::string>("result.success.<xmlattr>.value"), "0");
}

TEST(AccountDocument, CarriesEveryAttributeTheClientRequires) {
  const pt::ptree tree = ReadXml(AccountDocument({"K7M2X9QA", "20231234", "200M", 49}));
  EXPECT_EQ(tree.get<std::string>("account.<xmlattr>.info"), "校园网用户 20231234");
  EXPECT_EQ(tree.get<std::string>("account.<xmlattr>.id"), "20231234");
  EXPECT_EQ(tree.get<std::string>("account.<xmlattr>.bandwidth"), "200M");
  EXPECT_EQ(tree.get<std::string>("account.<xmlattr>.area"), "校园网");
  // The star level comes from LevelOfHours: 49 hours gives 49 / 24 + 1 = 3.
  EXPECT_EQ(tree.get<std::string>("account.<xmlattr>.star"), "3");
  EXPECT_EQ(tree.get<std::string>("account.<xmlattr>.hours"), "49");
  EXPECT_EQ(tree.get<std::string>("account.<xmlattr>.free"), "0");
  EXPECT_TRUE(tree.get_optional<std::string>("account.<xmlattr>.serviceid"));

  // With the second and third fields empty, info loses its suffix, id falls back to the uid,
  // bandwidth is "100M" and zero hours give level 1.
  const pt::ptree fresh = ReadXml(AccountDocument({"K7M2X9QA", "", "", 0}));
  EXPECT_EQ(fresh.get<std::string>("account.<xmlattr>.info"), "校园网用户");
  EXPECT_EQ(fresh.get<std::string>("account.<xmlattr>.id"), "K7M2X9QA");
  EXPECT_EQ(fresh.get<std::string>("account.<xmlattr>.bandwidth"), "100M");
  EXPECT_EQ(fresh.get<std::string>("account.<xmlattr>.star"), "1");
}

TEST(AccountDocument, OneLevelADayFromOneToTen) {
  // Level is hours / 24 + 1, held between 1 and 10: 47 gives 2, 215 gives 9, 216 gives 10, and
  // negative hours give 1.
  const std::pair<std::int64_t, int> cases[] = {{-5, 1}, {0, 1},   {23, 1},  {24, 2},
                                                {47, 2}, {48, 3}, {215, 9}, {216, 10}, {100000, 10}};
  for (const auto& [hours, level] : cases) EXPECT_EQ(LevelOfHours(hours), level) << hours << " hours";
}

TEST(VersionDocument, NamesTheVersionAndThePackage) {
  const pt::ptree offered = ReadXml(VersionDocument("1.0.1", std::string(kSelf) + "/dad-ozo/update/zel.zip"));
  EXPECT_EQ(offered.get<std::string>("root.<xmlattr>.version"), "1.0.1");
  EXPECT_EQ(offered.get<std::string>("root.<xmlattr>.url"), std::string(kSelf) + "/dad-ozo/update/zel.zip");
  const pt::ptree none = ReadXml(VersionDocument("0.0.0", ""));
  // With no package the url attribute is still present, only empty.
  EXPECT_EQ(none.get<std::string>("root.<xmlattr>.url"), "");
}

TEST(Pages, AreHtmlInUtf8) {
  EXPECT_THAT(AdPage(), StartsWith("<!DOCTYPE html>"));
  EXPECT_NE(AdPage().find("charset=\"utf-8\""), std::string::npos);
  EXPECT_NE(HelpPage("http").find("20Mbps"), std::string::npos);
  // The argument is never put into the page as written: "<script>" does not appear in it at all.
  EXPECT_EQ(HelpPage("<script>").find("<script>"), std::string::npos);
}

}  // namespace
}  // namespace refserver

/*
 * Drives the reference server's routes in-process, the way the client uses them. Each test builds
 * URLs with the client's own endpoint helpers and registers to get a configuration. It then
 * fetches task lists, uploads results and asks for verdicts, account, version and page data. The
 * fixture gives the routes their own database in a scratch directory, a clock the test moves by
 * hand and predictable uids. Tests check both the answers and what Storage kept.
 */
#include "refserver/web_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

#include "config/client_config.h"
#include "network/endpoints.h"
#include "refserver/xml_and_commands.h"
#include "support/scratch_dir.h"
#include "tasks/task_list.h"

namespace refserver {
namespace {

namespace pt = boost::property_tree;
using refserver_testing::NoCommands;
using refserver_testing::ReadXml;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using testing_support::ScratchDir;

constexpr const char* kSelf = "http://127.0.0.1:8123";
constexpr const char* kAddress = "52-54-00-12-34-56";

// The routes over a database of their own, with a clock and uids the test sets.
class WebRoutesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_, storage_, settings_, now_, peer_ and uids_
  // all exist before routes_, which is given them. The lambdas read now_ and bump uids_ at call
  // time, so moving now_ mid-test changes what the routes see.
  WebRoutesTest()
      : storage_((dir_.path() / "db").string()),
        routes_(storage_, settings_, [this] { return now_; }, [this] { return "UID" + std::to_string(++uids_) + "XYZ"; }) {}

  // `url` as the client would request it from this server.
  WebResponse Get(const std::string& url) { return Handle("GET", url, ""); }
  WebResponse Post(const std::string& url, const std::string& body) { return Handle("POST", url, body); }
  WebResponse Handle(const std::string& method, const std::string& url, const std::string& body) {
    // Configured URLs carry the full base, so it is cut off to leave the path and query the routes
    // expect. A bare path passes unchanged.
    const std::string target = url.starts_with(kSelf) ? url.substr(std::string(kSelf).size()) : url;
    WebResponse answer = routes_.Handle({method, target, body, kSelf, peer_});
    // A generated response carries a size and a fill function instead of a body. Filling it from
    // offset 0 lets tests compare it as a plain string.
    if (answer.generated) {
      answer.body.resize(answer.generated->size);
      answer.generated->fill(0, answer.body.data(), answer.body.size());
    }
    return answer;
  }

  // Registers like the client and loads what it gets as the client does.
  config::ClientConfig Register(const std::string& address) {
    const util::Deployment deployment{"127.0.0.1", "8123"};
    const WebResponse answer = Get(network::endpoints::Registration(deployment, address));
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.content_type, "text/xml; charset=utf-8");
    config::ClientConfig config;
    // LoadConfig takes a path and returns 0 on success, so the answer is written to the scratch
    // directory first.
    EXPECT_EQ(config::LoadConfig(config, dir_.Write("config.xml", answer.body)), 0) << answer.body;
    return config;
  }

  ScratchDir dir_;
  Storage storage_;
  WebSettings settings_;
  std::int64_t now_ = 1'700'000'000;
  std::string peer_ = "127.0.0.1";
  int uids_ = 0;
  WebRoutes routes_;
};

TEST_F(WebRoutesTest, RegistrationHandsOutAConfigurationAndKeepsTheUidOfAnAddress) {
  const config::ClientConfig first = Register(kAddress);
  EXPECT_EQ(first.account_uid, "UID1XYZ");
  EXPECT_EQ(first.upload_url, std::string(kSelf) + "/dad-ozo/upload.php?uid=UID1XYZ");
  // The same address gets its uid back and a new address gets the next uid. An empty address gets
  // a fresh uid every time.
  EXPECT_EQ(Register(kAddress).account_uid, "UID1XYZ");
  EXPECT_EQ(Register("52-54-00-AB-CD-EF").account_uid, "UID2XYZ");
  EXPECT_EQ(Register("").account_uid, "UID3XYZ");
  EXPECT_EQ(Register("").account_uid, "UID4XYZ");
  // Both adapternum=0 and a 65-character uuid are refused with 400.
  EXPECT_EQ(Get("/dad-ozo/reg.php?adapternum=0").status, 400);
  EXPECT_EQ(Get("/dad-ozo/reg.php?uuid=" + std::string(65, 'A')).status, 400);
}

TEST_F(WebRoutesTest, TheUninstallScriptsRequestMarksTheRegistration) {
  const std::string uid = Register(kAddress).account_uid;
  const util::Deployment deployment{"127.0.0.1", "8123"};
  const std::string endpoint = network::endpoints::Registration(deployment, "");
  // The uninstall request reuses the registration path with a query of its own, carrying the uid
  // as uuid.
  const std::string uninstall = endpoint.substr(0, endpoint.find('?')) + "?action=uninstall&uuid=" + uid;
  const WebResponse answer = Get(uninstall);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(storage_.FindRegistration(uid)->uninstalled_at, now_);
  EXPECT_EQ(Get(endpoint.substr(0, endpoint.find('?')) + "?action=uninstall&uuid=NOSUCH").status, 404);
  // Registering the address again keeps its uid and clears the uninstall mark.
  EXPECT_EQ(Register(kAddress).account_uid, uid);
  EXPECT_EQ(storage_.FindRegistration(uid)->uninstalled_at, std::nullopt);
}

TEST_F(WebRoutesTest, TaskListsForEveryConfiguredUrl) {
  const config::ClientConfig config = Register(kAddress);
  const std::pair<std::string, std::size_t> lists[] = {
      {config.download_simple_url, 2}, {config.download_advance_url, 3}, {config.download_diy_url, 3},
      {config.download_url, 3}};
  for (const auto& [url, groups] : lists) {
    const WebResponse answer = Get(url);
    ASSERT_EQ(answer.status, 200) << url;
    NoCommands commands;
    EXPECT_THAT(tasks::ParseTaskListText(answer.body, commands).list.groups, SizeIs(groups)) << url;
  }
  // An unknown list name is a 404, not an empty list.
  EXPECT_EQ(Get("/dad-ozo/task.php?t=nothing").status, 404);
  // The list proposes the configured period, so it never lowers the client's.
  NoCommands commands;
  EXPECT_EQ(tasks::ParseTaskListText(Get(config.download_simple_url).body, commands).interval, settings_.interval);
}

TEST_F(WebRoutesTest, UploadsAreStoredAndJudgedPerTestAndGroup) {
  const config::ClientConfig config = Register(kAddress);
  // ping_a scores 100. ping_b loses 20 for 10% loss and 10 for 60 ms delay, giving 70, so the
  // group gets (100+70)/2=85.
  const std::string ping_a = "type=ping\ntid=11\ntarget=127.0.0.1\nstatus=ok\nsent=10\nreceived=10\nloss=0\ndelay_ms=1.0\njitter_ms=0.5\n";
  const std::string ping_b = "type=ping\ntid=12\ntarget=localhost\nstatus=ok\nsent=10\nreceived=9\nloss=10\ndelay_ms=60\njitter_ms=1\n";
  const std::string other = "type=ping\ntid=11\nstatus=error\nerror=x\n";
  using network::endpoints::ResultUpload;
  using network::endpoints::ResultUploadBody;
  EXPECT_EQ(Post(ResultUpload(config.upload_url, "T-1"), ResultUploadBody(ping_a)).status, 200);
  EXPECT_EQ(Post(ResultUpload(config.upload_url, "T-1"), ResultUploadBody(ping_b)).status, 200);
  // This upload reuses tid 11 under test T-2, so it must stay apart from T-1's uploads.
  EXPECT_EQ(Post(ResultUpload(config.upload_url, "T-2"), ResultUploadBody(other)).status, 200);

  // Uploads come back in arrival order, keyed by test id and type. Each keeps the uid from the
  // upload URL and the clock at receipt.
  const std::vector<StoredUpload> stored = storage_.Uploads("T-1", "ping");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].result, ping_a);
  EXPECT_EQ(stored[0].uid, config.account_uid);
  EXPECT_EQ(stored[1].tid, "12");
  EXPECT_EQ(stored[1].received_at, now_);

  const WebResponse answer = Get(network::endpoints::GroupVerdict(config.upload_group_url, "ping", "T-1", "download_advance"));
  ASSERT_EQ(answer.status, 200);
  const pt::ptree verdict = ReadXml(answer.body);
  EXPECT_EQ(verdict.get<std::string>("result.gid.<xmlattr>.id"), "ping");
  EXPECT_EQ(verdict.get<std::string>("result.qoe.<xmlattr>.value"), "85");
  // These are means over the two uploads: loss 5, delay (1+60)/2=30.5, and jitter (0.5+1)/2=0.75,
  // printed with one decimal as 0.8.
  EXPECT_EQ(verdict.get<std::string>("result.kpi.<xmlattr>.value"), "丢包5% 时延30.5毫秒 抖动0.8毫秒");
  EXPECT_EQ(verdict.get<std::string>("result.help.<xmlattr>.value"), std::string(kSelf) + "/dad-ozo/help.php?gid=ping");
  // Answering a verdict request also stores it, with the list type the request named.
  ASSERT_EQ(storage_.AllVerdicts().size(), 1u);
  EXPECT_EQ(storage_.AllVerdicts()[0].list_type, "download_advance");
  EXPECT_EQ(storage_.AllVerdicts()[0].qoe, 85);
  EXPECT_EQ(storage_.AllVerdicts()[0].uid, config.account_uid);

  // Another test's uploads never count; a group with none gets a failed verdict, not silence.
  const pt::ptree second = ReadXml(Get(network::endpoints::GroupVerdict(config.upload_group_url, "ping", "T-2", "d")).body);
  // T-2 holds only the failed ping, which scores 0.
  EXPECT_EQ(second.get<std::string>("result.qoe.<xmlattr>.value"), "0");
  const pt::ptree none = ReadXml(Get(network::endpoints::GroupVerdict(config.upload_group_url, "dns", "T-1", "d")).body);
  EXPECT_EQ(none.get<std::string>("result.success.<xmlattr>.value"), "0");
  EXPECT_EQ(none.get<std::string>("result.kpi.<xmlattr>.value"), "没有收到测试结果");
}

TEST_F(WebRoutesTest, AnUploadOfAnUnknownTaskIsFiledUnderItsType) {
  // Tid 77 is in no catalogue group, so the upload is filed under the type its own fields give.
  EXPECT_EQ(Post("/dad-ozo/upload.php?uid=U&groupid=T", "log=type=video\ntid=77\nstatus=ok\n").status, 200);
  EXPECT_EQ(storage_.Uploads("T", "video").size(), 1u);
}

TEST_F(WebRoutesTest, EachAddressUploadsItsQuotaOfBytesPerHour) {
  WebSettings settings;
  settings.upload_quota = 100;
  // These routes have their own settings with a 100-byte quota, and share the fixture's storage
  // and clock.
  WebRoutes routes(storage_, settings, [this] { return now_; });
  const auto upload = [&](const std::string& peer, std::size_t bytes) {
    return routes.Handle({"POST", "/dad-ozo/upload.php?uid=U&groupid=T", "log=" + std::string(bytes, 'x'), kSelf, peer})
        .status;
  };
  // The quota counts the log value, not the "log=" key, so 60 and 40 reach 100 exactly, which is
  // still accepted.
  EXPECT_EQ(upload("10.0.0.1", 60), 200);
  EXPECT_EQ(upload("10.0.0.1", 40), 200);  // the quota exactly
  const std::int64_t first_hour = now_;
  now_ += 3599;
  // At 3599 s the hour has not ended, so a single further byte gets 429.
  EXPECT_EQ(upload("10.0.0.1", 1), 429);
  EXPECT_EQ(upload("10.0.0.2", 100), 200);  // another address has its own
  EXPECT_EQ(upload("10.0.0.2", 1), 429);
  // Refused uploads are not stored: two came from the first address and one from the second.
  EXPECT_EQ(storage_.AllUploads().size(), 3u);
  // Exactly 3600 s after the first upload, the address has a fresh quota.
  now_ = first_hour + 3600;
  EXPECT_EQ(upload("10.0.0.1", 100), 200);
  // A single upload above the quota is refused even from an address that has used nothing.
  EXPECT_EQ(upload("10.0.0.3", 101), 429);  // more than an hour's worth at once
  EXPECT_EQ(storage_.AllUploads().size(), 4u);
}

TEST_F(WebRoutesTest, MalformedUploadsAndVerdictRequestsAreRefused) {
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int status;
  };
  // A missing groupid or log field gets 400, the wrong method on a known route gets 405, and an
  // unknown path gets 404. None of these leaves an upload behind.
  const Case cases[] = {
      {"POST", "/dad-ozo/upload.php?uid=U", "log=x", 400},
      {"POST", "/dad-ozo/upload.php?uid=U&groupid=T", "result=x", 400},
      {"GET", "/dad-ozo/upload.php?uid=U&groupid=T", "", 405},
      {"POST", "/dad-ozo/verdict.php?uid=U&gid=ping&groupid=T", "", 405},
      {"GET", "/dad-ozo/verdict.php?uid=U&groupid=T", "", 400},
      {"GET", "/dad-ozo/verdict.php?uid=U&gid=ping", "", 400},
      {"GET", "/dad-ozo/nothing.php", "", 404},
      {"GET", "/", "", 404},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Handle(c.method, c.target, c.body).status, c.status) << c.method << " " << c.target;
  }
  EXPECT_TRUE(storage_.AllUploads().empty());
}

TEST_F(WebRoutesTest, TheAccountAgesWithTheRegistrationAndTakesTheUsersEntry) {
  const config::ClientConfig config = Register(kAddress);
  // 50 h 59 s after registration reports 50 hours, so partial hours are dropped.
  now_ += 50 * 3600 + 59;
  const std::string query = network::endpoints::AccountQueryAtStart(config.account_url, "1.0.0");
  pt::ptree account = ReadXml(Get(query).body);
  EXPECT_EQ(account.get<std::string>("account.<xmlattr>.hours"), "50");
  EXPECT_EQ(account.get<std::string>("account.<xmlattr>.star"), "3");
  EXPECT_EQ(account.get<std::string>("account.<xmlattr>.info"), "校园网用户");

  const util::Deployment deployment{"127.0.0.1", "8123"};
  const std::string update = network::endpoints::AccountUpdate(deployment, config.account_uid, "300M", "20231234");
  // The update must be a POST, and the same URL by GET gets 405. The entry is then appended to the
  // info after a blank.
  EXPECT_EQ(Post(update, std::string(network::endpoints::kAccountUpdateBody)).status, 200);
  EXPECT_EQ(Get(update).status, 405);
  account = ReadXml(Get(network::endpoints::AccountQuery(config.account_url, "1.0.0")).body);
  EXPECT_EQ(account.get<std::string>("account.<xmlattr>.info"), "校园网用户 20231234");
  EXPECT_EQ(account.get<std::string>("account.<xmlattr>.bandwidth"), "300M");

  // An unknown uid gets 404 both when queried and when updated.
  EXPECT_EQ(Get("/dad-ozo/account.php?uid=NOSUCH").status, 404);
  EXPECT_EQ(Post(network::endpoints::AccountUpdate(deployment, "NOSUCH", "1M", "x"), "flag=manupdate").status, 404);
}

TEST_F(WebRoutesTest, VersionWithoutAndWithAPackage) {
  const config::ClientConfig config = Register(kAddress);
  pt::ptree version = ReadXml(Get(network::endpoints::VersionQuery(config.version_url, config.account_uid)).body);
  // Default settings offer version 0.0.0 with an empty url and serve no package.
  EXPECT_EQ(version.get<std::string>("root.<xmlattr>.version"), "0.0.0");
  EXPECT_EQ(version.get<std::string>("root.<xmlattr>.url"), "");
  EXPECT_EQ(Get("/dad-ozo/update/zel.zip").status, 404);

  const std::string package = dir_.Write("zel.zip", std::string("PK\x03\x04\0zip", 8));
  WebRoutes offering(storage_, {true, 3600, "1.0.1", package}, [this] { return now_; });
  const WebResponse answer = offering.Handle({"GET", "/dad-ozo/version.php?uid=U&c=U", "", kSelf});
  version = ReadXml(answer.body);
  EXPECT_EQ(version.get<std::string>("root.<xmlattr>.version"), "1.0.1");
  // The offered url is the update path under the base the request came in on.
  EXPECT_EQ(version.get<std::string>("root.<xmlattr>.url"), std::string(kSelf) + "/dad-ozo/update/zel.zip");
  const WebResponse zip = offering.Handle({"GET", "/dad-ozo/update/zel.zip", "", kSelf});
  EXPECT_EQ(zip.status, 200);
  EXPECT_EQ(zip.body, std::string("PK\x03\x04\0zip", 8));
  EXPECT_EQ(offering.Handle({"GET", "/dad-ozo/update/zel.zip.sig", "", kSelf}).status, 404) << "not signed yet";
  // The signature is looked up beside the package as <package>.sig on each request, so a file
  // written after the routes were built is served.
  dir_.Write("zel.zip.sig", std::string(64, '\x5a'));
  const WebResponse signature = offering.Handle({"GET", "/dad-ozo/update/zel.zip.sig", "", kSelf});
  EXPECT_EQ(signature.status, 200);
  EXPECT_EQ(signature.body, std::string(64, '\x5a'));
  // A configured package path that does not exist gives 404 for the download.
  WebRoutes lost(storage_, {true, 3600, "1.0.1", (dir_.path() / "gone.zip").string()});
  EXPECT_EQ(lost.Handle({"GET", "/dad-ozo/update/zel.zip", "", kSelf}).status, 404);
}

TEST_F(WebRoutesTest, UserActionsAreStoredWithTheirWholeQuery) {
  const util::Deployment deployment{"127.0.0.1", "8123"};
  EXPECT_EQ(Get(network::endpoints::UserAction(deployment, "U1", "segtest", "&lan=90&isp=80&idc=100")).status, 200);
  ASSERT_EQ(storage_.AllUserActions().size(), 1u);
  const StoredAction action = storage_.AllUserActions()[0];
  EXPECT_EQ(action.uid, "U1");
  EXPECT_EQ(action.action, "segtest");
  // The stored query is the whole query string as received. The extra part starts with its own &,
  // hence the double &&.
  EXPECT_EQ(action.query, "uid=U1&action=segtest&&lan=90&isp=80&idc=100");
  EXPECT_EQ(action.received_at, now_);
  // Both uid and action are required.
  EXPECT_EQ(Get("/dad-ozo/log.php?action=click").status, 400);
  EXPECT_EQ(Get("/dad-ozo/log.php?uid=U1").status, 400);
}

TEST_F(WebRoutesTest, PagesLocationsAndTheSpeedFile) {
  const util::Deployment deployment{"127.0.0.1", "8123"};
  const WebResponse locations = Get(network::endpoints::HopLocations(deployment, "192.168.1.1|203.0.113.7|"));
  EXPECT_EQ(locations.status, 200);
  // Each hop address gets one word followed by '|', and a newline ends the answer.
  EXPECT_EQ(locations.body, "校园网|未知|\n");
  const WebResponse ad = Get(network::endpoints::AdPage(deployment));
  EXPECT_EQ(ad.content_type, "text/html; charset=utf-8");
  EXPECT_THAT(ad.body, HasSubstr("<html>"));
  EXPECT_THAT(Get("/dad-ozo/help.php?gid=dns").body, HasSubstr("域名解析"));
  EXPECT_EQ(Get("/dad-ozo/speed.bin?size=100000").body.size(), 100000u);
  // Made piece by piece: any piece is the same bytes the whole file has there.
  const WebResponse speed = routes_.Handle({"GET", "/dad-ozo/speed.bin?size=60", "", kSelf});
  ASSERT_TRUE(speed.generated);
  EXPECT_EQ(speed.generated->size, 60u);
  std::string whole(60, '\0');
  speed.generated->fill(0, whole.data(), whole.size());
  EXPECT_EQ(whole, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefgh");
  std::string piece(5, '\0');
  // The bytes cycle through the 26 lowercase letters, so offset 24 starts at 'y' and wraps to 'a'
  // after 'z'.
  speed.generated->fill(24, piece.data(), piece.size());
  EXPECT_EQ(piece, "yzabc");
  // With no size the file is 4 MiB, and a size of 0 gives an empty file.
  EXPECT_EQ(Get("/dad-ozo/speed.bin").body.size(), 4u * 1024 * 1024);
  EXPECT_EQ(Get("/dad-ozo/speed.bin?size=0").body.size(), 0u);
  // Negative, non-numeric and exponent forms are refused with 400, as is 67108865, one byte past
  // 64 MiB.
  for (const char* size : {"-1", "x", "67108865", "1e6"}) {
    EXPECT_EQ(Get(std::string("/dad-ozo/speed.bin?size=") + size).status, 400) << size;
  }
}

}  // namespace
}  // namespace refserver

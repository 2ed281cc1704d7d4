// The real client, offscreen, with the sample engines beside it, against the real reference
// server with a fresh database, everything on 127.0.0.1: registration and what it leaves
// behind, the automatic advanced test after its count-down, tests pushed through the realtime
// channel, a server restart in the middle of a run, a second start, and an update to a package
// signed with zel-sign (or refused when another key signed it).
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>

#include "e2e/installed_client.h"
#include "e2e/server_calls.h"
#include "refserver/refserver_process.h"
#include "support/eventually.h"
#include "support/scratch_dir.h"
#include "support/spawn_with_output.h"
#include "support/tls_stub_server.h"
#include "tasks/verdict.h"
#include "ui/score_words.h"
#include "uikit/zip_fixture.h"

namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;
using testing_support::ConnectedUids;
using testing_support::Eventually;
using testing_support::GroupIds;
using testing_support::TaskIds;
using testing_support::HttpCall;
using testing_support::InstalledClient;
using testing_support::OfTest;
using testing_support::ReadFile;
using testing_support::RefserverProcess;
using testing_support::Stored;
using testing_support::TestCertificates;
namespace fs = std::filesystem;
using json = nlohmann::json;

// The first match of `pattern` in `text`: its groups, or nothing.
std::vector<std::string> Find(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return {};
  return std::vector<std::string>(match.begin() + 1, match.end());
}

std::vector<std::string> Field(const std::vector<json>& rows, const char* name) {
  std::vector<std::string> values;
  for (const json& row : rows) values.push_back(row[name].is_string() ? row[name].get<std::string>() : row[name].dump());
  return values;
}

class ClientFlows : public ::testing::Test {
 protected:
  ClientFlows() : database((dir.path() / "refserver.db").string()), client(dir.path()) {}

  // A server with a fresh database; the client is pointed at it.
  void StartServer(const std::vector<std::string>& options) { Launch(options, ""); }

  // The same with the web and realtime listeners in TLS, showing `certificate` of throwaway
  // ones; the client trusts their CA through deploy.ini.
  void StartServerInTls(const std::vector<std::string>& options,
                        std::string TestCertificates::*certificate = &TestCertificates::for_loopback) {
    if (certificates.ca.empty()) {
      fs::create_directories(dir.path() / "tls");
      certificates = testing_support::MakeTestCertificates(dir.path() / "tls");
    }
    std::vector<std::string> tls = options;
    tls.insert(tls.end(), {"--tls-cert", certificates.*certificate, "--tls-key", certificates.key});
    Launch(tls, "web_tls = 1\nrealtime_tls = 1\ntls_ca = " + certificates.ca + "\n");
  }

  void Launch(const std::vector<std::string>& options, const std::string& deploy_lines) {
    std::vector<std::string> arguments = testing_support::EphemeralListeners(database);
    arguments.insert(arguments.end(), options.begin(), options.end());
    server = std::make_unique<RefserverProcess>(dir.path().string(), arguments, "first");
    ASSERT_TRUE(server->AwaitReady()) << server->Errors();
    client.PointAt(server->Port("web"), server->Port("realtime"), deploy_lines);
  }

  // Starts the client and waits until it is registered and logged in on the realtime channel.
  util::ChildProcess StartLoggedIn() {
    util::ChildProcess process = client.Start();
    EXPECT_TRUE(Eventually([&] { return !client.Uid().empty(); })) << client.Log();
    const std::string uid = client.Uid();
    EXPECT_TRUE(Eventually([&] { return std::ranges::count(ConnectedUids(*server), uid) == 1; })) << server->Errors();
    return process;
  }

  std::string TaskList(const std::string& kind) {
    std::string url = server->Url("/dad-ozo/task.php?t=" + kind + "&uid=" + client.Uid());
    if (!certificates.ca.empty()) url.replace(0, 4, "https");
    return HttpCall("GET", url, certificates.ca).body;
  }

  // Pushes a test and waits for its end and for the server to have stored an upload per task:
  // the run ends once its last upload has started, which may still be on its way. Its test id.
  std::string PushedTest() {
    const testing_support::HttpAnswer pushed = testing_support::Push(*server, client.Uid(), "pushtask");
    EXPECT_EQ(pushed.status, 200) << pushed.body;
    std::vector<std::string> ended;
    EXPECT_TRUE(Eventually([&] { return !(ended = Find(client.Log(), R"(the pushed test (\S+) has ended)")).empty(); }))
        << client.Log();
    if (ended.empty()) return {};
    const std::size_t tasks = TaskIds(TaskList("push")).size();
    EXPECT_TRUE(Eventually([&] { return OfTest(Stored(*server)["uploads"], ended[0]).size() >= tasks; }))
        << client.Log();
    return ended[0];
  }

  testing_support::ScratchDir dir;
  TestCertificates certificates;  // made by the first start in TLS
  std::string database;
  std::unique_ptr<RefserverProcess> server;
  InstalledClient client;  // goes first: its programs end before the server does
};

TEST_F(ClientFlows, RegistrationWritesTheConfigAndUninstallScriptAndTheUidStaysAcrossRestarts) {
  StartServer({"--autotask", "0"});
  std::string uid;
  std::string config;
  {
    util::ChildProcess first = StartLoggedIn();
    uid = client.Uid();
    config = ReadFile(client.config_file());
    EXPECT_THAT(config, HasSubstr("uid=" + uid));
    const json stored = Stored(*server);
    ASSERT_EQ(stored["registrations"].size(), 1u);
    EXPECT_EQ(stored["registrations"][0]["uid"], uid);
    ASSERT_NE(stored["registrations"][0]["hardware_address"], "") << "this machine shows the client no hardware address";
    ASSERT_TRUE(Eventually([&] { return fs::exists(client.uninstall_script()); }));
    EXPECT_EQ(ReadFile(client.uninstall_script()),
              "wget -q -O /dev/null \"http://127.0.0.1:" + std::to_string(server->Port("web")) +
                  "/dad-ozo/reg.php?action=uninstall&uuid=" + uid + "\"");
    EXPECT_TRUE(fs::exists(client.autostart_entry()));

    // A second start raises the first and leaves at once.
    util::ChildProcess second = client.Start();
    const util::WaitResult ended = second.Wait(util::ChildProcess::Clock::now() + 30s);
    ASSERT_EQ(ended.outcome, util::WaitOutcome::kExited);
    EXPECT_EQ(ended.exit_code, 0);
    EXPECT_TRUE(Eventually([&] { return client.Log().find("a second start asked for the window") != std::string::npos; }));
    EXPECT_EQ(first.Wait(util::ChildProcess::Clock::now()).outcome, util::WaitOutcome::kTimedOut);
    EXPECT_EQ(ConnectedUids(*server), std::vector<std::string>{uid});
  }
  ASSERT_TRUE(Eventually([&] { return ConnectedUids(*server).empty(); })) << "the stopped client's channel closed";

  {
    util::ChildProcess again = StartLoggedIn();
    EXPECT_EQ(ReadFile(client.config_file()), config) << "a configured client does not register again";
    EXPECT_EQ(Stored(*server)["registrations"].size(), 1u);
    // The server orders a new configuration: the file goes, and the next start registers anew.
    EXPECT_EQ(testing_support::Push(*server, uid, "reconfig").status, 200);
    ASSERT_TRUE(Eventually([&] { return !fs::exists(client.config_file()); }));
  }
  ASSERT_TRUE(Eventually([&] { return ConnectedUids(*server).empty(); }));
  util::ChildProcess registered_anew = StartLoggedIn();
  EXPECT_EQ(client.Uid(), uid) << "the same machine gets its uid back";
  EXPECT_EQ(Stored(*server)["registrations"].size(), 1u);
}

// In TLS throughout (the count-down is a minute of the client's own, so the encrypted flows
// share this test): registration, the automatic test, then a pushed test over the realtime
// channel, everything stored.
TEST_F(ClientFlows, InTlsTheAutomaticAdvancedTestRunsAfterItsCountDownStoresEveryUploadAndShowsTheRating) {
  StartServerInTls({"--autotask", "1", "--interval", "3600"});
  const fs::path shots = dir.path() / "screenshots";
  client.RecordScreenshots(shots);
  util::ChildProcess process = StartLoggedIn();
  const std::string uid = client.Uid();
  const std::string list = TaskList("advance");
  ASSERT_FALSE(TaskIds(list).empty());

  // Sixty seconds of the client's own count-down, then the run; the limit only guards a hang.
  std::vector<std::string> rated;
  ASSERT_TRUE(Eventually([&] { return !(rated = Find(client.Log(), R"(test (\S+) rated (\S+) \((\d+)\))")).empty(); },
                         180s))
      << client.Log();
  const std::string test_id = rated[0];
  const json stored = Stored(*server);

  const std::vector<json> uploads = OfTest(stored["uploads"], test_id);
  EXPECT_THAT(Field(uploads, "tid"), UnorderedElementsAreArray(TaskIds(list)));
  for (const json& upload : uploads) {
    EXPECT_EQ(upload["uid"], uid);
    const std::string result = upload["result"].get<std::string>();
    // The server names itself https:// in its targets too: the http engine measures them in TLS,
    // trusting the CA of the installation's deploy.ini as the client does.
    EXPECT_THAT(result, HasSubstr("status=ok\n")) << upload.dump();
    EXPECT_THAT(result, HasSubstr("tid=" + upload["tid"].get<std::string>() + "\n"));
  }
  EXPECT_EQ(stored["uploads"].size(), uploads.size()) << "one automatic test, nothing else";
  long long first_upload = 0;
  for (const json& upload : uploads) {
    const long long at = upload["received_at"].get<long long>();
    if (first_upload == 0 || at < first_upload) first_upload = at;
  }
  EXPECT_GE(first_upload - stored["registrations"][0]["registered_at"].get<long long>(), 59)
      << "the run began after the count-down";

  const std::vector<json> verdicts = OfTest(stored["verdicts"], test_id);
  ASSERT_THAT(Field(verdicts, "gid"), UnorderedElementsAreArray(GroupIds(list)));
  int sum = 0;
  for (const json& verdict : verdicts) {
    sum += verdict["qoe"].get<int>();
    if (verdict["gid"] == "http") {
      EXPECT_GT(verdict["qoe"].get<int>(), 0) << "the downloads in TLS were measured";
    }
  }
  const int overall = sum / static_cast<int>(verdicts.size());
  EXPECT_EQ(rated[2], std::to_string(overall));
  EXPECT_EQ(rated[1], ui::RatingWord(overall));

  // The screenshots: numbered from 001 without a gap, each a PNG that differs from the one
  // before, and the report and run pages among them.
  ASSERT_TRUE(Eventually([&] {
    for (const auto& entry : fs::directory_iterator(shots)) {
      if (entry.path().filename().string().ends_with("-run.png")) return true;
    }
    return false;
  }));
  std::map<int, std::string> pictures;
  for (const auto& entry : fs::directory_iterator(shots)) {
    const std::vector<std::string> parts = Find(entry.path().filename().string(), R"(^(\d{3})-([A-Za-z0-9_-]+)\.png$)");
    ASSERT_EQ(parts.size(), 2u) << entry.path();
    pictures[std::stoi(parts[0])] = parts[1];
  }
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(pictures.begin()->first, 1);
  EXPECT_EQ(pictures.rbegin()->first, static_cast<int>(pictures.size()));
  std::vector<std::string> pages;
  std::string previous;
  for (const auto& [number, page] : pictures) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d-%s.png", number, page.c_str());
    const std::string png = ReadFile(shots / name);
    EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n")) << name;
    EXPECT_NE(png, previous) << name;
    previous = png;
    pages.push_back(page);
  }
  // The recorder's first picture comes before the registration dialog's first tick can close it.
  EXPECT_EQ(pages.front(), "RegInit");
  EXPECT_THAT(pages, Contains("report"));
  EXPECT_THAT(pages, Contains("run"));

  // What the client was given and wrote names the server in TLS only.
  EXPECT_THAT(ReadFile(client.config_file()), Not(HasSubstr("http://")));
  EXPECT_EQ(ReadFile(client.uninstall_script()),
            "wget -q --ca-certificate=\"" + certificates.ca + "\" -O /dev/null \"https://127.0.0.1:" +
                std::to_string(server->Port("web")) + "/dad-ozo/reg.php?action=uninstall&uuid=" + uid + "\"");

  const std::string pushed = PushedTest();
  const std::vector<json> pushed_uploads = OfTest(Stored(*server)["uploads"], pushed);
  EXPECT_THAT(Field(pushed_uploads, "tid"), UnorderedElementsAreArray(TaskIds(TaskList("push"))));
  for (const json& upload : pushed_uploads) EXPECT_EQ(upload["uid"], uid);
  EXPECT_THAT(client.Log(), Not(HasSubstr("TLS handshake"))) << "every connection verified";
}

// A server that cannot prove it is the one deploy.ini names gets a TLS handshake that the
// client breaks off: the registration fails with the reason, and the server's log shows
// handshakes only, never a request.
TEST_F(ClientFlows, InTlsAServerCertificateForAnotherNameOrFromAnUntrustedCaFailsAndNothingGoesInClear) {
  struct Case {
    std::string TestCertificates::*certificate;
    std::string reason;
  };
  const Case cases[] = {
      {&TestCertificates::other_name, "IP address mismatch"},
      {&TestCertificates::untrusted, "unable to get local issuer certificate"},
  };
  for (const Case& c : cases) {
    StartServerInTls({"--autotask", "0"}, c.certificate);
    const std::string line = "TLS handshake with 127.0.0.1:" + std::to_string(server->Port("web")) +
                             " failed: certificate not trusted: " + c.reason;
    {
      util::ChildProcess process = client.Start();
      EXPECT_TRUE(Eventually([&] { return client.Log().find(line) != std::string::npos; }, 30s)) << client.Log();
      EXPECT_TRUE(Eventually([&] { return server->Errors().find("TLS handshake failed") != std::string::npos; }, 30s));
    }
    EXPECT_EQ(client.Uid(), "");
    const std::string log = server->Errors();
    EXPECT_THAT(log, Not(HasSubstr(" GET "))) << log;
    EXPECT_THAT(log, Not(HasSubstr(" POST "))) << log;
    EXPECT_THAT(log, Not(HasSubstr("http request"))) << "a plain request reached the TLS listener: " << log;
    EXPECT_THAT(Stored(*server)["registrations"], ::testing::IsEmpty());
    server.reset();
  }
}

TEST_F(ClientFlows, APushedTestIsStoredUnderItsRealtimeIdAndADelayedTestIsScheduled) {
  StartServer({"--autotask", "0"});
  util::ChildProcess process = StartLoggedIn();
  const std::string uid = client.Uid();

  const std::string test_id = PushedTest();
  ASSERT_FALSE(test_id.empty());
  EXPECT_TRUE(std::regex_match(test_id, std::regex("RT-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << test_id;
  const json stored = Stored(*server);
  const std::vector<json> uploads = OfTest(stored["uploads"], test_id);
  EXPECT_THAT(Field(uploads, "tid"), UnorderedElementsAreArray(TaskIds(TaskList("push"))));
  for (const json& upload : uploads) {
    EXPECT_EQ(upload["uid"], uid);
    EXPECT_THAT(upload["result"].get<std::string>(), HasSubstr("status=ok\n")) << upload.dump();
  }
  EXPECT_EQ(stored["uploads"].size(), uploads.size());

  // The delayed test waits for the uptime's minutes (up to half an hour), so only its
  // scheduling is seen here: the command arrived and names its list.
  const std::string later = server->Url("/dad-ozo/task.php?t=push&uid=" + uid + "&later=1");
  ASSERT_EQ(testing_support::Push(*server, uid, "delaytask", later).status, 200);
  std::vector<std::string> scheduled;
  ASSERT_TRUE(Eventually([&] { return !(scheduled = Find(client.Log(), R"(recv delaytask:delay (\d+) sec URL:(\S+))")).empty(); }));
  EXPECT_LT(std::stoi(scheduled[0]), 1800);
  EXPECT_EQ(scheduled[1], later);
}

TEST_F(ClientFlows, AServerRestartDuringARunLosesNothingStoredAndTheClientReconnects) {
  StartServer({"--autotask", "0"});
  util::ChildProcess process = StartLoggedIn();
  const std::string uid = client.Uid();
  // The advanced list, pushed: two echo series of two seconds each come first.
  const std::string list_url = server->Url("/dad-ozo/task.php?t=advance&uid=" + uid);
  ASSERT_EQ(testing_support::Push(*server, uid, "pushtask", list_url).status, 200);

  std::string test_id;
  json before;
  ASSERT_TRUE(Eventually([&] {
    before = Stored(*server);
    for (const json& upload : before["uploads"]) test_id = upload["test_id"];
    return !test_id.empty();
  }));
  ASSERT_THAT(client.Log(), Not(HasSubstr("the pushed test " + test_id + " has ended"))) << "the run is still going";
  const int web = server->Port("web"), realtime = server->Port("realtime"), admin = server->Port("admin");
  ASSERT_EQ(server->Stop(SIGTERM), 0);
  server.reset();
  auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };
  server = std::make_unique<RefserverProcess>(
      dir.path().string(),
      std::vector<std::string>{"--web", at(web), "--realtime", at(realtime), "--admin", at(admin), "--db", database,
                               "--autotask", "0"},
      "second");
  ASSERT_TRUE(server->AwaitReady()) << server->Errors();

  ASSERT_TRUE(Eventually([&] { return client.Log().find("the pushed test " + test_id + " has ended") != std::string::npos; }));
  const json after = Stored(*server);
  EXPECT_EQ(after["registrations"], before["registrations"]);
  for (const json& upload : before["uploads"]) EXPECT_THAT(after["uploads"], Contains(upload));
  EXPECT_GT(OfTest(after["uploads"], test_id).size(), OfTest(before["uploads"], test_id).size())
      << "the rest of the run reached the restarted server";
  // An upload the restart refused waits in the spool and follows: each task is stored once.
  ASSERT_TRUE(Eventually([&] { return fs::is_empty(client.root() / "upload/spool"); }, 60s)) << client.Log();
  EXPECT_THAT(Field(OfTest(Stored(*server)["uploads"], test_id), "tid"),
              UnorderedElementsAreArray(TaskIds(TaskList("advance"))));

  // The realtime channel comes back by itself, and a push through it works again.
  ASSERT_TRUE(Eventually([&] { return std::ranges::count(ConnectedUids(*server), uid) == 1; })) << client.Log();
  ASSERT_EQ(testing_support::Push(*server, uid, "pushtask").status, 200);
  std::vector<std::string> ended;
  ASSERT_TRUE(Eventually([&] {
    const std::string log = client.Log();
    const std::regex pattern(R"(the pushed test (\S+) has ended)");
    ended.clear();
    for (std::sregex_iterator it(log.begin(), log.end(), pattern), end; it != end; ++it) ended.push_back((*it)[1]);
    return ended.size() == 2;
  }));
  EXPECT_NE(ended[1], test_id);
  EXPECT_THAT(Field(OfTest(Stored(*server)["uploads"], ended[1]), "tid"), UnorderedElementsAreArray(TaskIds(TaskList("push"))));
}

// Runs the real zel-sign; true when it succeeded.
bool RunSigner(const std::vector<std::string>& arguments, const fs::path& folder) {
  const pid_t pid = testing_support::SpawnWithOutput(
      {ZEL_SIGN, arguments, (folder / "sign.out").string(), (folder / "sign.err").string(), {}, ""});
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class UpdateFlows : public ClientFlows {
 protected:
  // A package of version 1.1 whose client only says that it started, signed by `key_file`
  // with zel-sign, and offered by the reference server.
  void OfferPackage(const std::string& key_file) {
    const fs::path package = dir.path() / "offered" / "zel.zip";
    fs::create_directories(package.parent_path());
    std::ofstream(package, std::ios::binary) << uikit::testing::MakeZip(
        {{"zel-package.ini", "version = 1.1\n"}, {"bin/zel", kNewClient}, {"skin/update-note.txt", "1.1"}});
    ASSERT_TRUE(RunSigner({"sign", key_file, package.string()}, dir.path())) << ReadFile(dir.path() / "sign.err");
    StartServer({"--autotask", "0", "--newest-version", "1.1", "--package", package.string()});
  }
  fs::path started_mark() const { return client.root() / "new-client-started"; }

  static constexpr const char* kNewClient = "#!/bin/sh\necho 1.1 > \"$(dirname \"$0\")/../new-client-started\"\n";
};

TEST_F(UpdateFlows, ASignedNewerPackageIsInstalledByTheUpdaterAndTheNewClientStarts) {
  OfferPackage(DEMO_PACKAGE_KEY);
  util::ChildProcess old_client = client.Start();
  // Hidden in the tray, the client asks nothing: download, check, hand over, end.
  const util::WaitResult ended = old_client.Wait(util::ChildProcess::Clock::now() + 60s);
  ASSERT_EQ(ended.outcome, util::WaitOutcome::kExited) << client.Log();
  EXPECT_EQ(ended.exit_code, 0);
  ASSERT_TRUE(Eventually([&] { return fs::exists(started_mark()); })) << client.Log();
  EXPECT_EQ(ReadFile(client.root() / "bin/zel"), kNewClient);
  EXPECT_EQ(ReadFile(client.root() / "skin/update-note.txt"), "1.1");
  EXPECT_FALSE(fs::exists(client.root() / "zel-package.ini"));
  const std::string log = client.Log();
  EXPECT_THAT(log, HasSubstr("the updater runs; the client ends for it"));
  EXPECT_THAT(log, HasSubstr("update: installed 2 files of version 1.1.0.0"));
  EXPECT_THAT(log, Not(HasSubstr("update package")));
  EXPECT_THAT(server->Errors(), HasSubstr("GET /dad-ozo/update/zel.zip.sig 200 64B"));
}

TEST_F(UpdateFlows, APackageSignedWithAnotherKeyIsRefusedAndTheClientRunsOn) {
  const std::string other_key = (dir.path() / "other-campus.pem").string();
  ASSERT_TRUE(RunSigner({"keygen", other_key}, dir.path()));
  OfferPackage(other_key);
  const std::string before = ReadFile(client.root() / "bin/zel");
  util::ChildProcess process = client.Start();
  ASSERT_TRUE(Eventually([&] { return client.Log().find("the update package is refused") != std::string::npos; }))
      << client.Log();
  EXPECT_THAT(client.Log(), HasSubstr("[W]"));
  EXPECT_THAT(client.Log(), HasSubstr("the update package is refused: its signature does not verify"));
  EXPECT_EQ(process.Wait(util::ChildProcess::Clock::now()).outcome, util::WaitOutcome::kTimedOut) << "still running";
  EXPECT_THAT(client.Log(), Not(HasSubstr("the updater runs")));
  EXPECT_EQ(ReadFile(client.root() / "bin/zel"), before);
  EXPECT_FALSE(fs::exists(started_mark()));
}

}  // namespace

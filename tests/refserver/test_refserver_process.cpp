// The real refserver on 127.0.0.1 with a fresh database, spoken to by the client's own HTTP
// client and realtime channel, and by a bare socket where the wire itself is the point.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "config/client_config.h"
#include "network/endpoints.h"
#include "network/http_client.h"
#include "network/http_result_list.h"
#include "network/realtime_channel.h"
#include "refserver/line_socket.h"
#include "refserver/refserver_process.h"
#include "refserver/xml_and_commands.h"
#include "support/recording_window.h"
#include "support/scratch_dir.h"
#include "support/virtual_loop.h"
#include "tasks/task_list.h"

namespace {

namespace pt = boost::property_tree;
using refserver_testing::NoCommands;
using refserver_testing::ReadXml;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::SizeIs;
using testing_support::EphemeralListeners;
using testing_support::LineSocket;
using testing_support::ReadFile;
using testing_support::RefserverProcess;
using testing_support::ScratchDir;

// The hardware address that every default registration sends; registering twice with it yields the
// same account uid, which the restart test relies on.
constexpr const char* kAddress = "52-54-00-12-34-56";
// The message id that the realtime channel posts to the window when lines arrive; the handler in
// the push test drains the line list only for this id.
constexpr std::uint32_t kPushMessage = 1135;

// The client's HTTP client with a result list of its own; each request waits for its message.
class Client {
 public:
  // Successful bodies land in this client's own result list, keyed by request id, where Get, Post,
  // GetToFile and Fails read them back; results_ is a member, so the pointer lives as long as the
  // Client.
  Client() { options_.results = &results_; }

  // The body of a successful answer; empty (and a failure) otherwise.
  std::string Get(const std::string& url) {
    // Ids start after 3000, so the first request is 3001; a distinct id per request is what lets
    // the window count and the result list tell the answers apart.
    const std::uint32_t id = ++id_;
    network::AsyncHttpGet(url, id, window_.handle(), options_);
    return Answer(id, url);
  }
  std::string Post(const std::string& url, const std::string& body) {
    const std::uint32_t id = ++id_;
    network::AsyncHttpPost(url, body, id, window_.handle(), options_);
    return Answer(id, url);
  }
  // Success means the result list stored anything for the id; the body itself goes to the file.
  bool GetToFile(const std::string& url, const std::string& file) {
    const std::uint32_t id = ++id_;
    network::AsyncHttpGetToFile(url, id, file, window_.handle(), options_);
    // Running the virtual loop is what delivers the answer message; on a timeout the expectation
    // fails, but the result list is still read.
    EXPECT_TRUE(loop_.RunUntil([&] { return window_.CountOf(id) > 0; }, 30s)) << url;
    return !results_.Get(id).empty();
  }
  // A request that must fail: nothing is stored for it.
  bool Fails(const std::string& url) {
    // A failure shows up as a window message for the id with nothing stored under it.
    const std::uint32_t id = ++id_;
    network::AsyncHttpGet(url, id, window_.handle(), options_);
    EXPECT_TRUE(loop_.RunUntil([&] { return window_.CountOf(id) > 0; }, 30s)) << url;
    return results_.Get(id).empty();
  }

  testing_support::VirtualLoop& loop() { return loop_; }
  testing_support::RecordingWindow& window() { return window_; }

 private:
  // Waits up to 30 s for the id's message, then expects exactly one stored body; with none, an
  // empty string comes back instead of reading front() of an empty vector.
  std::string Answer(std::uint32_t id, const std::string& url) {
    EXPECT_TRUE(loop_.RunUntil([&] { return window_.CountOf(id) > 0; }, 30s)) << "no answer for " << url;
    const std::vector<std::string> stored = results_.Get(id);
    EXPECT_EQ(stored.size(), 1u) << "no successful answer for " << url;
    return stored.empty() ? std::string() : stored.front();
  }

  testing_support::VirtualLoop loop_;
  // window_ is built on loop_, so loop_ must stay declared first.
  testing_support::RecordingWindow window_{loop_};
  network::HttpResultList results_;
  network::HttpOptions options_;
  std::uint32_t id_ = 3000;
};

// Only the web and realtime ports are filled in, as decimal strings of the ports the running
// server reports.
util::Deployment DeploymentOf(const RefserverProcess& server) {
  util::Deployment deployment;
  deployment.web_port = std::to_string(server.Port("web"));
  deployment.realtime_port = std::to_string(server.Port("realtime"));
  return deployment;
}

// Registers as the client does: the answer is written as the configuration file and loaded.
config::ClientConfig Register(Client& client, const RefserverProcess& server, const ScratchDir& dir,
                              const std::string& address = kAddress) {
  // The directories must exist before the download writes the file; on a LoadConfig failure the
  // written answer is printed with the failure.
  const std::string file = (dir.path() / "install" / "config" / "config.xml").string();
  std::filesystem::create_directories(dir.path() / "install" / "config");
  EXPECT_TRUE(client.GetToFile(network::endpoints::Registration(DeploymentOf(server), address), file));
  config::ClientConfig config;
  EXPECT_EQ(config::LoadConfig(config, file), 0) << ReadFile(file);
  return config;
}

// Loss is in percent and received falls by one per 10 points, by integer division: loss 10 gives
// received=9 of 10, loss 0 gives 10.
std::string PingResult(const std::string& tid, int loss) {
  return "type=ping\ntid=" + tid + "\ntarget=127.0.0.1\nstatus=ok\nsent=10\nreceived=" + std::to_string(10 - loss / 10) +
         "\nloss=" + std::to_string(loss) + "\ndelay_ms=0.100\njitter_ms=0.000\n";
}

// Every byte but letters and digits as %XX, as a tool escapes a query value.
std::string Escaped(const std::string& value) {
  // Example: "a/b" becomes "a%2Fb"; each byte of a UTF-8 character gets its own %XX, and the cast
  // to unsigned char keeps bytes above 0x7F from reaching isalnum as negative values.
  std::string escaped;
  for (char c : value) {
    // Room for '%', two hex digits and the terminating NUL.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
    escaped += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : std::string(hex);
  }
  return escaped;
}

// The search resumes one past each match, so overlapping matches count: Count("aaa", "aa") is 2.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// One server run that walks registration, the three task lists, uploads and a verdict, account
// query and update, version check and package download, hop lookup, user action, ad page and a
// 404, then checks what the admin endpoint reports as stored and what the log holds.
TEST(RefserverProcess, ServesEveryEndpointToTheClient) {
  ScratchDir dir;
  // The server must hand back these exact bytes as the update package.
  const std::string package = dir.Write("zel.zip", "PK\x03\x04 an update package");
  std::vector<std::string> arguments = EphemeralListeners((dir.path() / "db").string());
  arguments.insert(arguments.end(), {"--newest-version", "1.0.1", "--package", package});
  RefserverProcess server(dir.path().string(), arguments);
  ASSERT_TRUE(server.AwaitReady()) << server.Errors();
  // Port numbers are learned from the running server after it is ready, not taken from the
  // arguments.
  EXPECT_NE(server.Port("web"), 0);
  EXPECT_NE(server.Port("realtime"), server.Port("web"));
  Client client;

  const config::ClientConfig config = Register(client, server, dir);
  // The upload URL is built on the server's own address and carries the new account uid.
  EXPECT_EQ(config.upload_url, server.Url("/dad-ozo/upload.php?uid=" + config.account_uid));
  EXPECT_EQ(Register(client, server, dir).account_uid, config.account_uid);

  // The three lists and the uploads and verdicts of an advanced test over them.
  for (const std::string* url : {&config.download_simple_url, &config.download_diy_url}) {
    NoCommands commands;
    EXPECT_FALSE(tasks::ParseTaskListText(client.Get(*url), commands).list.groups.empty()) << *url;
  }
  NoCommands commands;
  const tasks::TaskList advanced = tasks::ParseTaskListText(client.Get(config.download_advance_url), commands).list;
  // Only the first group's tasks are uploaded, each with 10% loss; the verdict below is asked for
  // that group, "ping".
  ASSERT_THAT(advanced.groups, SizeIs(3));
  const std::string test_id = "9b2f6c1e-0d4a-4e8b-a1c3-5f7e2d9b0a64";
  for (const tasks::Task& task : advanced.groups[0].tasks) {
    EXPECT_EQ(client.Post(network::endpoints::ResultUpload(config.upload_url, test_id),
                          network::endpoints::ResultUploadBody(PingResult(task.tid, 10))),
              "ok\n");
  }
  const pt::ptree verdict = ReadXml(
      client.Get(network::endpoints::GroupVerdict(config.upload_group_url, "ping", test_id, "download_advance")));
  EXPECT_EQ(verdict.get<std::string>("result.gid.<xmlattr>.id"), "ping");
  // A 10% loss with a 0.1 ms delay and no jitter gives a quality of 80, and the KPI text reads
  // loss 10%, delay 0.1 ms, jitter 0.0 ms.
  EXPECT_EQ(verdict.get<std::string>("result.qoe.<xmlattr>.value"), "80");
  EXPECT_EQ(verdict.get<std::string>("result.kpi.<xmlattr>.value"), "丢包10% 时延0.1毫秒 抖动0.0毫秒");
  EXPECT_THAT(client.Get(verdict.get<std::string>("result.help.<xmlattr>.value")), HasSubstr("网络时延"));

  const pt::ptree account = ReadXml(client.Get(network::endpoints::AccountQueryAtStart(config.account_url, "1.0.0")));
  EXPECT_EQ(account.get<std::string>("account.<xmlattr>.star"), "1");
  const util::Deployment deployment = DeploymentOf(server);
  // The update records bandwidth 300M and account 20231234; the next query shows the account in
  // its info text, and the stored registration keeps the bandwidth.
  EXPECT_EQ(client.Post(network::endpoints::AccountUpdate(deployment, config.account_uid, "300M", "20231234"),
                        std::string(network::endpoints::kAccountUpdateBody)),
            "ok\n");
  const pt::ptree updated = ReadXml(client.Get(network::endpoints::AccountQuery(config.account_url, "1.0.0")));
  EXPECT_EQ(updated.get<std::string>("account.<xmlattr>.info"), "校园网用户 20231234");

  const pt::ptree version = ReadXml(client.Get(network::endpoints::VersionQuery(config.version_url, config.account_uid)));
  // The version comes from --newest-version, and its url attribute serves the --package file,
  // compared byte for byte below.
  EXPECT_EQ(version.get<std::string>("root.<xmlattr>.version"), "1.0.1");
  const std::string zip = (dir.path() / "zel.zip.downloaded").string();
  EXPECT_TRUE(client.GetToFile(version.get<std::string>("root.<xmlattr>.url"), zip));
  EXPECT_EQ(ReadFile(zip), ReadFile(package));

  // Hops are pipe-separated with a trailing pipe, and the answer keeps that shape: the private
  // address maps to campus network and the documentation address to unknown.
  EXPECT_EQ(client.Get(network::endpoints::HopLocations(deployment, "10.2.0.1|198.51.100.1|")), "校园网|未知|\n");
  EXPECT_EQ(client.Get(network::endpoints::UserAction(deployment, config.account_uid, "click", "&type=hidewindow")), "ok\n");
  EXPECT_THAT(client.Get(network::endpoints::AdPage(deployment)), HasSubstr("校园网服务"));
  // An unknown path is answered with a failure, which the log records as 404.
  EXPECT_TRUE(client.Fails(server.Url("/dad-ozo/nothing.php")));

  const nlohmann::json stored = nlohmann::json::parse(server.Admin("GET", "/stored").body);
  // Two uploads means the first advanced group held two tasks, one upload each.
  ASSERT_THAT(stored["uploads"], SizeIs(2));
  EXPECT_EQ(stored["uploads"][0]["test_id"], test_id);
  EXPECT_EQ(stored["uploads"][0]["result"], PingResult(advanced.groups[0].tasks[0].tid, 10));
  EXPECT_EQ(stored["verdicts"][0]["qoe"], 80);
  // The query is stored as sent, with the empty field between the two ampersands kept.
  EXPECT_EQ(stored["user_actions"][0]["query"], "uid=" + config.account_uid + "&action=click&&type=hidewindow");
  EXPECT_EQ(stored["registrations"][0]["bandwidth"], "300M");

  // One log line per request: 18 to the web listener, 1 to the admin one.
  const std::string log = server.Errors();
  // The 18 web requests: two registrations, three task lists, two uploads, the verdict, the help
  // page, two account queries and one update, the version query, the package, hops, user action,
  // ad page and the 404; the one admin request is /stored.
  EXPECT_EQ(Count(log, "] web 127.0.0.1:"), 18u) << log;
  EXPECT_EQ(Count(log, "] admin 127.0.0.1:"), 1u) << log;
  EXPECT_THAT(log, HasSubstr("POST /dad-ozo/upload.php?uid=" + config.account_uid + "&groupid=" + test_id + " 200"));
  EXPECT_THAT(log, HasSubstr("GET /dad-ozo/nothing.php 404"));
  // SIGTERM ends the server with exit status 0.
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(RefserverProcess, AnAdminPushReachesTheClientsRealtimeChannel) {
  ScratchDir dir;
  RefserverProcess server(dir.path().string(), EphemeralListeners((dir.path() / "db").string()));
  ASSERT_TRUE(server.AwaitReady()) << server.Errors();
  Client client;
  const std::string uid = Register(client, server, dir).account_uid;

  network::RealtimeLineList lines;
  std::vector<std::string> received;
  // Each push message makes the handler take every queued line in order, so no line waits behind a
  // later message.
  client.window().on_message = [&](const loop::Message& message) -> std::intptr_t {
    if (message.id == kPushMessage) {
      for (std::string& line : lines.Take()) received.push_back(std::move(line));
    }
    return 0;
  };
  const network::RealtimeChannel channel = network::StartRealtimeChannel(
      "zel://127.0.0.1:" + std::to_string(server.Port("realtime")), uid, kPushMessage, client.window().handle(), {}, &lines);

  // The server lists the uid once the login is through.
  const auto give_up_at = std::chrono::steady_clock::now() + 30s;
  // Polls every 10 ms for up to 30 s until exactly this uid is listed, one line; a push sent
  // before the login completes would find no connection.
  while (server.Admin("GET", "/clients").body != uid + "\n" && std::chrono::steady_clock::now() < give_up_at) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(server.Admin("GET", "/clients").body, uid + "\n") << server.Errors();

  // With no value given, the server fills in the URL of this uid's push task list, as received[0]
  // shows.
  EXPECT_EQ(server.Admin("POST", "/push?uid=" + uid + "&type=pushtask").body,
            "sent pushtask to 1 connection(s) of " + uid + "\n");
  const std::string value = server.Url("/dad-ozo/task.php?t=simple&uid=" + uid);
  // The value holds ':', '/', '?', '=' and '&', which would otherwise split the admin query; the
  // client receives it decoded, as received[1] shows.
  EXPECT_EQ(server.Admin("POST", "/push?uid=" + uid + "&type=delaytask&value=" + Escaped(value)).status, 200);
  EXPECT_EQ(server.Admin("POST", "/push?uid=" + uid + "&type=reconfig").status, 200);
  // The client's loop must run for the window messages, and with them the lines, to be delivered.
  ASSERT_TRUE(client.loop().RunUntil([&] { return received.size() >= 3; }, 30s)) << server.Errors();
  const std::string push_list = server.Url("/dad-ozo/task.php?t=push&uid=" + uid);
  EXPECT_EQ(received[0], "{\"type\":\"pushtask\",\"value\":\"" + push_list + "\"}");
  EXPECT_EQ(received[1], "{\"type\":\"delaytask\",\"value\":\"" + value + "\"}");
  // A push with no value and no default arrives with an empty value.
  EXPECT_EQ(received[2], "{\"type\":\"reconfig\",\"value\":\"\"}");

  // The pushed URL is a task list the client can run.
  NoCommands commands;
  EXPECT_THAT(tasks::ParseTaskListText(client.Get(push_list), commands).list.groups, SizeIs(2));
  // The login line checked next is written to the server's log.
  channel.Stop();
  EXPECT_THAT(server.Errors(), HasSubstr("login " + uid));
}

TEST(RefserverProcess, RealtimeLoginHeartbeatsAndTheDeadlineOnTheWire) {
  ScratchDir dir;
  std::vector<std::string> arguments = EphemeralListeners((dir.path() / "db").string());
  arguments.insert(arguments.end(), {"--heartbeat-ms", "20", "--deadline-ms", "2000"});
  RefserverProcess server(dir.path().string(), arguments);
  ASSERT_TRUE(server.AwaitReady()) << server.Errors();

  // A bare socket, so every line on the wire, heartbeats included, is seen as sent.
  LineSocket socket(server.Port("realtime"));
  ASSERT_TRUE(socket.connected());
  // The server speaks first, asking for a login; the answer gives the uid WIRE0001.
  EXPECT_EQ(socket.Line(), "{\"type\":\"login\"}");
  socket.Send(network::LoginAnswer("WIRE0001"));
  // Heartbeats keep coming while the client answers them.
  for (int i = 0; i < 3; ++i) {
    // With --heartbeat-ms 20, heartbeats come every 20 ms, and each answer counts as hearing from
    // the client.
    EXPECT_EQ(socket.Line(), "{\"type\":\"heartbeat\"}");
    socket.Send("{\"type\":\"heartbeat\"}\n");
  }
  Client client;
  // The explicit value "u" is sent as given in place of a default push-list URL.
  EXPECT_EQ(server.Admin("POST", "/push?uid=WIRE0001&type=pushtask&value=u").body,
            "sent pushtask to 1 connection(s) of WIRE0001\n");
  std::optional<std::string> line;
  // Several heartbeats may arrive before the push at 20 ms intervals; the loop skips them and
  // stops at the first other line, or at close, when Line gives no value.
  while ((line = socket.Line()) && *line == "{\"type\":\"heartbeat\"}") {
  }
  EXPECT_EQ(line, "{\"type\":\"pushtask\",\"value\":\"u\"}");

  // Silent from now on: the server closes the connection after its deadline.
  while ((line = socket.Line())) EXPECT_EQ(*line, "{\"type\":\"heartbeat\"}");
  EXPECT_THAT(server.Errors(), HasSubstr("(WIRE0001) closed: nothing heard within 2000 ms"));
  // The closed connection is no longer listed.
  EXPECT_EQ(server.Admin("GET", "/clients").body, "");
}

TEST(RefserverProcess, NothingIsLostAcrossARestart) {
  ScratchDir dir;
  const std::string database = (dir.path() / "db").string();
  Client client;
  config::ClientConfig config;
  const std::string test_id = "RT-5f7e2d9b-0a64-4e8b-a1c3-9b2f6c1e0d4a";
  {
    RefserverProcess server(dir.path().string(), EphemeralListeners(database), "first");
    ASSERT_TRUE(server.AwaitReady()) << server.Errors();
    config = Register(client, server, dir);
    // Loss 0 for tid "11"; the second server's verdict is computed from this stored upload alone.
    client.Post(network::endpoints::ResultUpload(config.upload_url, test_id),
                network::endpoints::ResultUploadBody(PingResult("11", 0)));
    client.Get(network::endpoints::UserAction(DeploymentOf(server), config.account_uid, "click", "&type=simpletest"));
    // SIGINT is also a clean stop with exit status 0, and the server logs which signal stopped it.
    EXPECT_EQ(server.Stop(SIGINT), 0);
    EXPECT_THAT(server.Errors(), HasSubstr("stopping on SIGINT"));
  }
  RefserverProcess server(dir.path().string(), EphemeralListeners(database), "second");
  ASSERT_TRUE(server.AwaitReady()) << server.Errors();
  // The persisted registration maps the same address to the same uid, and no second registration
  // row is added.
  EXPECT_EQ(Register(client, server, dir).account_uid, config.account_uid);
  // The verdict comes from the upload the first server stored.
  const std::string verdict_url = server.Url("/dad-ozo/verdict.php?uid=" + config.account_uid + "&gid=ping&groupid=" +
                                             test_id + "&type=download_simple");
  // No verdict was asked of the first server, so this one comes from the stored upload: no loss
  // gives success 1 and a quality of 100.
  const pt::ptree verdict = ReadXml(client.Get(verdict_url));
  EXPECT_EQ(verdict.get<std::string>("result.success.<xmlattr>.value"), "1");
  EXPECT_EQ(verdict.get<std::string>("result.qoe.<xmlattr>.value"), "100");
  const nlohmann::json stored = nlohmann::json::parse(server.Admin("GET", "/stored").body);
  EXPECT_THAT(stored["registrations"], SizeIs(1));
  ASSERT_THAT(stored["uploads"], SizeIs(1));
  EXPECT_EQ(stored["uploads"][0]["test_id"], test_id);
  ASSERT_THAT(stored["user_actions"], SizeIs(1));
  EXPECT_EQ(stored["user_actions"][0]["action"], "click");
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(RefserverProcess, WhatIsNoRequestOrTooLargeIsRefusedWithAStatus) {
  ScratchDir dir;
  RefserverProcess server(dir.path().string(), EphemeralListeners((dir.path() / "db").string()));
  ASSERT_TRUE(server.AwaitReady()) << server.Errors();
  struct Case {
    std::string request;
    const char* status_line;
  };
  const Case cases[] = {
      {"HELLO THERE\r\n\r\n", "HTTP/1.1 400 Bad Request\r"},
      {"POST /dad-ozo/upload.php?uid=U&groupid=T HTTP/1.0\r\nContent-Length: 16777217\r\n\r\nlog=",
       "HTTP/1.0 413 Payload Too Large\r"},
  };
  for (const Case& c : cases) {
    LineSocket socket(server.Port("web"));
    ASSERT_TRUE(socket.connected());
    socket.Send(c.request);
    // Line reads up to '\n', so the expected status lines keep their '\r'.
    EXPECT_EQ(socket.Line(), c.status_line) << c.request;
  }
  // The server goes on serving.
  Client client;
  // A request after both refusals still gets the ad page.
  EXPECT_THAT(client.Get(server.Url("/dad-ozo/ad.php")), HasSubstr("<html>"));
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// A socket listening on 127.0.0.1 at a port the system picked.
class TakenPort {
 public:
  // The address is zeroed, so port 0 lets the system pick one; listen keeps the port in use,
  // getsockname (with length preset to the buffer size) reads back the chosen port, and the test
  // asserts it is not 0.
  TakenPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 1);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // Closing the descriptor frees the port for the next iteration.
  ~TakenPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// Each listener in turn gets an occupied port; the server must exit with 1, name the address and
// the listener, suggest the flag and never print "ready".
TEST(RefserverProcess, ATakenPortIsAClearErrorAndNothingStarts) {
  const std::pair<std::string, std::string> listeners[] = {
      {"--web", "web server"}, {"--realtime", "realtime server"}, {"--admin", "admin endpoint"}};
  for (const auto& [flag, name] : listeners) {
    ScratchDir dir;
    TakenPort taken;
    ASSERT_NE(taken.port(), 0);
    std::vector<std::string> arguments = EphemeralListeners((dir.path() / "db").string());
    // The appended flag follows those from EphemeralListeners, and the test expects its address to
    // be the one used.
    arguments.insert(arguments.end(), {flag, "127.0.0.1:" + std::to_string(taken.port())});
    RefserverProcess server(dir.path().string(), arguments);
    EXPECT_EQ(server.AwaitExit(), 1) << flag;
    const std::string address = "127.0.0.1:" + std::to_string(taken.port());
    EXPECT_THAT(server.Errors(), HasSubstr("cannot listen on " + address + " for the " + name + ": Address already in use"));
    EXPECT_THAT(server.Errors(), HasSubstr("choose another with " + flag));
    EXPECT_THAT(server.Output(), Not(HasSubstr("ready")));
  }
}

TEST(RefserverProcess, AWrongCommandLineOrDatabaseEndsAtOnceWithTheReason) {
  ScratchDir dir;
  // "8000" has no address part; a malformed command line exits with 2.
  RefserverProcess wrong(dir.path().string(), {"--db", (dir.path() / "db").string(), "--web", "8000"}, "wrong");
  EXPECT_EQ(wrong.AwaitExit(), 2);
  EXPECT_THAT(wrong.Errors(), HasSubstr("refserver: \"8000\" is not ADDRESS:PORT"));

  // The parent folder "missing" is never created, so the database cannot be opened and the exit
  // status is 1.
  const std::string nowhere = (dir.path() / "missing" / "db").string();
  RefserverProcess lost(dir.path().string(), EphemeralListeners(nowhere), "lost");
  EXPECT_EQ(lost.AwaitExit(), 1);
  EXPECT_THAT(lost.Errors(), HasSubstr("cannot open the database " + nowhere));

  RefserverProcess help(dir.path().string(), {"--help"}, "help");
  // --help exits with 0 and prints the usage on standard output, not the error stream.
  EXPECT_EQ(help.AwaitExit(), 0);
  EXPECT_THAT(help.Output(), HasSubstr("usage: refserver"));
}

}  // namespace

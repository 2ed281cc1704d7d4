// The reference server's guards against a client, or a local user, that means harm: the admin
// token, the connection caps, the login and heartbeat deadline, speed.bin to a client that does
// not read, the upload cap, escaped log lines, and TLS. The real program on 127.0.0.1.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "refserver/line_socket.h"
#include "refserver/refserver_process.h"
#include "support/eventually.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::EphemeralListeners;
using testing_support::Eventually;
using testing_support::LineSocket;
using testing_support::ReadFile;
using testing_support::RefserverProcess;
using testing_support::ScratchDir;

constexpr const char* kLogin = "{\"type\":\"login\"}";
constexpr const char* kHeartbeat = "{\"type\":\"heartbeat\"}";

std::unique_ptr<RefserverProcess> Start(const ScratchDir& dir, const std::vector<std::string>& extra,
                                        const std::string& name = "server") {
  std::vector<std::string> arguments = EphemeralListeners((dir.path() / "db").string());
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  auto server = std::make_unique<RefserverProcess>(dir.path().string(), arguments, name);
  EXPECT_TRUE(server->AwaitReady()) << server->Errors();
  return server;
}

bool AwaitLog(const RefserverProcess& server, const std::string& text) {
  return Eventually([&] { return server.Errors().find(text) != std::string::npos; }, 30s);
}

// The status line of the answer to `request`, sent on a fresh connection from `source`; empty
// when the server closes without one. With `may_be_cut` the server may answer and close before
// it has read all of it.
std::string StatusOf(int port, const std::string& request, const std::string& source = "127.0.0.1",
                     bool may_be_cut = false) {
  LineSocket socket(port, source);
  if (!socket.connected()) return "not connected";
  socket.Send(request, may_be_cut);
  return socket.Line().value_or("");
}

std::string Get(const std::string& path, const std::string& extra_header = {}) {
  return "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extra_header + "\r\n";
}

TEST(RefserverGuards, TheAdminEndpointAnswersOnlyWithItsToken) {
  ScratchDir dir;
  std::unique_ptr<RefserverProcess> server = Start(dir, {});
  const std::string file = (dir.path() / "db.admin-token").string();
  EXPECT_THAT(server->Output(), HasSubstr("admin-token " + file + "\n"));
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string token = server->AdminToken();
  ASSERT_EQ(token.size(), 64u);

  struct Case {
    std::string request;
    const char* status_line;
  };
  const Case cases[] = {
      {Get("/stored"), "HTTP/1.0 401 Unauthorized\r"},
      {Get("/clients", "X-Admin-Token: \r\n"), "HTTP/1.0 401 Unauthorized\r"},
      {Get("/stored", "X-Admin-Token: " + token.substr(1) + "\r\n"), "HTTP/1.0 401 Unauthorized\r"},
      {Get("/stored?token=" + token), "HTTP/1.0 401 Unauthorized\r"},
      {"POST /push?uid=U&type=pushtask HTTP/1.0\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 401 Unauthorized\r"},
      {Get("/stored", "X-Admin-Token: " + token + "\r\n"), "HTTP/1.0 200 OK\r"},
      {Get("/clients", "x-admin-token: " + token + "\r\n"), "HTTP/1.0 200 OK\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusOf(server->Port("admin"), c.request), c.status_line) << c.request;
  // The header is never logged; the target, where the token does not belong, is.
  const std::string log = server->Errors();
  EXPECT_EQ(log.find(token), log.rfind(token)) << log;

  // A restart makes a new token; the last one no longer opens anything.
  EXPECT_EQ(server->Stop(SIGTERM), 0);
  server = Start(dir, {}, "second");
  EXPECT_NE(server->AdminToken(), token);
  EXPECT_EQ(StatusOf(server->Port("admin"), Get("/stored", "X-Admin-Token: " + token + "\r\n")),
            "HTTP/1.0 401 Unauthorized\r");
  EXPECT_EQ(server->Admin("GET", "/stored").status, 200);
}

TEST(RefserverGuards, AnOperatorsTokenFileIsUsedAndMustBePrivate) {
  ScratchDir dir;
  const std::string file = dir.Write("operator-token", "an-operators-own-token-1234\n");
  ::chmod(file.c_str(), 0640);
  std::vector<std::string> arguments = EphemeralListeners((dir.path() / "db").string());
  arguments.insert(arguments.end(), {"--admin-token-file", file});
  RefserverProcess refused(dir.path().string(), arguments, "refused");
  EXPECT_EQ(refused.AwaitExit(), 1);
  EXPECT_THAT(refused.Errors(), HasSubstr("may be read by others"));

  ::chmod(file.c_str(), 0600);
  RefserverProcess server(dir.path().string(), arguments);
  ASSERT_TRUE(server.AwaitReady()) << server.Errors();
  EXPECT_EQ(server.AdminToken(), "an-operators-own-token-1234");
  EXPECT_EQ(server.Admin("GET", "/clients").status, 200);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "db.admin-token"));
}

// How many connections the log lines of the period counted as refused.
std::size_t RefusedInLog(const std::string& log) {
  static const std::regex line(R"(\] refused (\d+) connection\(s\) to the web and realtime servers: )");
  std::size_t refused = 0;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) refused += std::stoul((*it)[1]);
  return refused;
}

TEST(RefserverGuards, ConnectionsOverTheCapsAreClosedAndCountedInOneLine) {
  ScratchDir dir;
  std::unique_ptr<RefserverProcess> server =
      Start(dir, {"--max-connections", "3", "--max-per-address", "2", "--refused-log-ms", "100"});
  const int realtime = server->Port("realtime");
  const int web = server->Port("web");

  auto first = std::make_unique<LineSocket>(realtime, "127.0.0.1");
  LineSocket second(realtime, "127.0.0.1");
  EXPECT_EQ(first->Line(), kLogin);
  EXPECT_EQ(second.Line(), kLogin);
  // The address has its two; the cap holds on the web listener as well.
  LineSocket third(realtime, "127.0.0.1");
  EXPECT_EQ(third.Line(), std::nullopt);
  EXPECT_EQ(StatusOf(web, Get("/dad-ozo/ad.php")), "");
  // Another address is served up to three connections in all.
  LineSocket other(realtime, "127.0.0.2");
  EXPECT_EQ(other.Line(), kLogin);
  EXPECT_EQ(StatusOf(web, Get("/dad-ozo/ad.php"), "127.0.0.3"), "");

  ASSERT_TRUE(Eventually([&] { return RefusedInLog(server->Errors()) == 3; }, 30s)) << server->Errors();
  EXPECT_THAT(server->Errors(), Not(HasSubstr("cannot accept")));

  // A connection that ends gives its place back.
  const int port = first->local_port();
  first.reset();
  ASSERT_TRUE(AwaitLog(*server, "realtime 127.0.0.1:" + std::to_string(port) + " closed")) << server->Errors();
  LineSocket again(realtime, "127.0.0.1");
  EXPECT_EQ(again.Line(), kLogin);
  EXPECT_EQ(RefusedInLog(server->Errors()), 3u);
}

TEST(RefserverGuards, OnlyALoginAndLaterHeartbeatsKeepARealtimeConnection) {
  ScratchDir dir;
  std::unique_ptr<RefserverProcess> server = Start(dir, {"--heartbeat-ms", "20", "--deadline-ms", "300"});
  struct Case {
    bool login;
    const char* answer;  // to each heartbeat of the server
    const char* closed;
  };
  const Case cases[] = {
      {false, "{\"type\":\"heartbeat\"}\n", "closed: no login within 300 ms"},
      {true, "{\"type\":\"other\"}\n", "(IDLE0001) closed: nothing heard within 300 ms"},
  };
  for (const Case& c : cases) {
    LineSocket socket(server->Port("realtime"));
    EXPECT_EQ(socket.Line(), kLogin);
    if (c.login) socket.Send("{\"type\":\"login\",\"value\":\"IDLE0001\"}\n");
    // Answered as long as the server keeps the connection: some 15 heartbeats at its pace.
    std::optional<std::string> line;
    for (int heartbeats = 0; (line = socket.Line()); ++heartbeats) {
      ASSERT_LT(heartbeats, 1000) << "kept far beyond its deadline: " << c.closed;
      EXPECT_EQ(*line, kHeartbeat);
      socket.Send(c.answer);
    }
    EXPECT_THAT(server->Errors(), HasSubstr(c.closed));
  }
}

long VmRssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(RefserverGuards, ALargeSpeedFileToClientsThatDoNotReadStaysOutOfMemory) {
  constexpr int kClients = 4;
  constexpr long kBoundKiB = 16 * 1024;  // growth for all of them, each asking for 64 MiB
  ScratchDir dir;
  std::unique_ptr<RefserverProcess> server = Start(dir, {});
  EXPECT_EQ(StatusOf(server->Port("web"), Get("/dad-ozo/speed.bin?size=1000")), "HTTP/1.0 200 OK\r");
  const long before = VmRssKiB(server->pid());
  ASSERT_GT(before, 0);

  std::vector<std::unique_ptr<LineSocket>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<LineSocket>(server->Port("web")));
    clients.back()->Send(Get("/dad-ozo/speed.bin?size=67108864"));
  }
  // Logged once the answer starts; none of them reads a byte.
  const std::string answered = "GET /dad-ozo/speed.bin?size=67108864 200 67108864B";
  ASSERT_TRUE(Eventually([&] {
    const std::string log = server->Errors();
    std::size_t count = 0;
    for (std::size_t at = log.find(answered); at != std::string::npos; at = log.find(answered, at + 1)) ++count;
    return count == kClients;
  }, 30s)) << server->Errors();
  const long after = VmRssKiB(server->pid());
  std::cout << "refserver VmRSS " << before << " kB before, " << after << " kB with " << kClients
            << " clients stalled on 64 MiB each\n";
  RecordProperty("vmrss_growth_kib", std::to_string(after - before));
  EXPECT_LT(after - before, kBoundKiB);
}

TEST(RefserverGuards, AnUploadOverTheCapIsRefusedWith413) {
  ScratchDir dir;
  std::unique_ptr<RefserverProcess> server = Start(dir, {});
  const auto upload = [&](std::size_t body, bool may_be_cut) {
    return StatusOf(server->Port("web"),
                    "POST /dad-ozo/upload.php?uid=U&groupid=T HTTP/1.0\r\nContent-Length: " + std::to_string(body) +
                        "\r\n\r\nlog=" + std::string(body - 4, 'x'),
                    "127.0.0.1", may_be_cut);
  };
  EXPECT_EQ(upload(1024 * 1024, false), "HTTP/1.0 200 OK\r");
  // Refused from its head alone: the server need not read the body it will not take.
  EXPECT_EQ(upload(1024 * 1024 + 1, true), "HTTP/1.0 413 Payload Too Large\r");
  EXPECT_EQ(nlohmann::json::parse(server->Admin("GET", "/stored").body)["uploads"].size(), 1u);
  EXPECT_THAT(server->Errors(), HasSubstr("POST /dad-ozo/upload.php?uid=U&groupid=T 413"));
}

TEST(RefserverGuards, AForgedLogLineIsShownEscaped) {
  ScratchDir dir;
  std::unique_ptr<RefserverProcess> server = Start(dir, {});
  const std::string forged = "[2020-01-01 00:00:00] admin 127.0.0.1:1 POST /push?uid=X 200 1B";
  std::string escaped;
  for (char c : forged) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
  EXPECT_EQ(StatusOf(server->Port("web"), Get("/dad-ozo/log.php?uid=U&action=a%0A" + escaped)), "HTTP/1.0 200 OK\r");
  LineSocket realtime(server->Port("realtime"));
  EXPECT_EQ(realtime.Line(), kLogin);
  realtime.Send("{\"type\":\"login\",\"value\":\"U2\\r\\n" + forged + "\"}\n");
  ASSERT_TRUE(AwaitLog(*server, " login U2")) << server->Errors();

  const std::string log = server->Errors();
  EXPECT_THAT(log, HasSubstr("action a\\x0A" + forged + " of U"));
  EXPECT_THAT(log, HasSubstr(" login U2\\x0D\\x0A" + forged + "\n"));
  EXPECT_THAT(log, Not(HasSubstr("\n[2020-01-01")));
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A throwaway CA and a certificate for 127.0.0.1 signed by it, in `dir`.
void MakeCertificates(const ScratchDir& dir) {
  const std::string at = "cd '" + dir.path().string() + "' && ";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  dir.Write("san.ext", "subjectAltName=IP:127.0.0.1\n");
  ASSERT_EQ(Shell(at + "openssl req -x509" + ec + "-keyout ca.key -out ca.pem -subj /CN=test-ca -days 1 2>/dev/null"), 0);
  ASSERT_EQ(Shell(at + "openssl req" + ec + "-keyout server.key -out server.csr -subj /CN=127.0.0.1 2>/dev/null"), 0);
  ASSERT_EQ(Shell(at + "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 "
                       "-extfile san.ext -out server.pem 2>/dev/null"),
            0);
}

TEST(RefserverGuards, WithACertificateTheWebAndRealtimeListenersSpeakTls) {
  ScratchDir dir;
  MakeCertificates(dir);
  if (HasFatalFailure()) return;
  const std::string at = "cd '" + dir.path().string() + "' && ";
  struct Case {
    bool tls;
    const char* scheme;
  };
  for (const Case c : {Case{false, "http"}, Case{true, "https"}}) {
    std::vector<std::string> extra = {"--deadline-ms", "300"};
    if (c.tls) extra.insert(extra.end(), {"--tls-cert", "server.pem", "--tls-key", "server.key"});
    for (std::string& word : extra) {
      if (word.ends_with(".pem") || word.ends_with(".key")) word = (dir.path() / word).string();
    }
    std::unique_ptr<RefserverProcess> server = Start(dir, extra, c.scheme);
    const std::string web = "127.0.0.1:" + std::to_string(server->Port("web"));
    const std::string curl = at + "curl -sS --noproxy '*' --max-time 10 --cacert ca.pem ";
    // The configuration names the server as the client reached it, scheme included.
    ASSERT_EQ(Shell(curl + "-o reg.xml '" + c.scheme + "://" + web + "/dad-ozo/reg.php?uuid=52-54-00-12-34-56'"), 0)
        << server->Errors();
    EXPECT_THAT(ReadFile(dir.path() / "reg.xml"), HasSubstr(std::string(c.scheme) + "://" + web + "/dad-ozo/"));
    // The other scheme gets no answer.
    EXPECT_NE(Shell(curl + "-o /dev/null '" + (c.tls ? "http" : "https") + "://" + web + "/dad-ozo/ad.php' 2>/dev/null"), 0);

    // The realtime server asks for the login, then closes at its deadline, which ends the client.
    // s_client stops at a certificate it cannot verify before any line; it says "unexpected eof"
    // at the close, which is why its status is not asked.
    const std::string realtime = "127.0.0.1:" + std::to_string(server->Port("realtime"));
    const std::string client = c.tls ? "openssl s_client -quiet -ign_eof -verify_return_error -verify_ip 127.0.0.1 "
                                       "-CAfile ca.pem -connect " + realtime
                                     : "curl -sS --max-time 10 telnet://" + realtime;
    Shell(at + client + " </dev/null >login.out 2>/dev/null");
    EXPECT_EQ(ReadFile(dir.path() / "login.out"), std::string(kLogin) + "\n") << client;
  }
}

TEST(RefserverGuards, ACertificateThatCannotBeUsedEndsTheStart) {
  ScratchDir dir;
  const std::string pem = dir.Write("not-a-cert.pem", "no certificate\n");
  std::vector<std::string> arguments = EphemeralListeners((dir.path() / "db").string());
  arguments.insert(arguments.end(), {"--tls-cert", pem, "--tls-key", pem});
  RefserverProcess server(dir.path().string(), arguments);
  EXPECT_EQ(server.AwaitExit(), 1);
  EXPECT_THAT(server.Errors(), HasSubstr("cannot use the certificate " + pem));
}

}  // namespace

// The real engine programs, installed into a scratch folder's bin/ as the client installs them,
// run against targets on 127.0.0.1; their result files are judged by the reference server's
// own reader, which is what they are written for.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "refserver/result_fields.h"
#include "refserver/verdict.h"
#include "support/scratch_dir.h"
#include "support/spawn_with_output.h"
#include "support/stub_server.h"
#include "support/tls_stub_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using refserver::ResultFields;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::StubServer;
using testing_support::TestCertificates;
using testing_support::TlsStubServer;

// Holds what one engine run left behind. exit_code also stays -1 when the program ends by a
// signal, because only a normal exit overwrites it.
struct Outcome {
  int exit_code = -1;  // -1: killed after the safety limit
  std::string out;
  std::string err;
};

// An install root with the engines in its bin/ folder.
class Install {
 public:
  // The built engines, whose paths come from the PING_ENGINE, HTTP_ENGINE and DNS_ENGINE
  // definitions, are copied into bin/ under their type names. Each engine then finds deploy.ini
  // and its upload folder relative to that root, which Result, PlantResult and Deploy rely on.
  Install() {
    fs::create_directories(dir_.path() / "bin");
    for (const auto& [type, built] : {std::pair{"ping", PING_ENGINE}, {"http", HTTP_ENGINE}, {"dns", DNS_ENGINE}}) {
      fs::copy_file(built, dir_.path() / "bin" / type);
    }
  }

  // Runs the engine with stdout and stderr sent to files in the root, polls it every 5 ms without
  // blocking, and reads both files back afterwards. The same two files are reused, so each Run
  // overwrites the previous run's output.
  Outcome Run(const std::string& type, const std::vector<std::string>& arguments) {
    const std::string program = (dir_.path() / "bin" / type).string();
    const std::string out = (dir_.path() / "out.txt").string();
    const std::string err = (dir_.path() / "err.txt").string();
    Outcome outcome;
    const pid_t pid = testing_support::SpawnWithOutput({program, arguments, out, err, {}, {}});
    if (pid > 0) {
      // Every engine ends by itself well within the client's 120 s; this only guards the test.
      const auto give_up_at = std::chrono::steady_clock::now() + 100s;
      int status = 0;
      while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up_at) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, &status, 0);
          // -1 marks the kill, so the check below does not read the killed process's wait status
          // as an exit code.
          status = -1;
          break;
        }
        std::this_thread::sleep_for(5ms);
      }
      if (status != -1 && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    }
    outcome.out = ReadFile(out);
    outcome.err = ReadFile(err);
    return outcome;
  }

  // ResultText returns the raw file, and Result parses it with the reference server's reader, the
  // same way the server would read an upload.
  std::string ResultText(const std::string& type) const { return ReadFile(dir_.path() / "upload" / (type + ".txt")); }
  ResultFields Result(const std::string& type) const { return ResultFields::Parse(ResultText(type)); }
  // Planting a stale result lets a test prove the engine replaced it rather than leaving the old
  // one in place.
  void PlantResult(const std::string& type, const std::string& text) const { dir_.Write("upload/" + type + ".txt", text); }
  // The installation's deploy.ini, beside the engines.
  void Deploy(const std::string& lines) const { dir_.Write("bin/deploy.ini", lines); }

 private:
  ScratchDir dir_;
};

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
  // Binding to port 0 makes the kernel choose a free loopback port, which getsockname reads back.
  // Closing the socket leaves that port with no listener, so a connection there is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // sin_port is in network byte order, so it is converted before being returned.
  return ntohs(address.sin_port);
}

TEST(PingEngine, AnEchoSeriesToLoopback) {
  Install install;
  const Outcome outcome = install.Run("ping", {"127.0.0.1", "-i", "11", "-c", "3", "-p", "10"});
  const ResultFields result = install.Result("ping");
  // An exit code of 1 with an error starting "no ICMP socket" means this host gives the engine no
  // ICMP socket, so the test is skipped instead of failing.
  if (outcome.exit_code == 1 && result.Text("error").starts_with("no ICMP socket")) {
    GTEST_SKIP() << "no ICMP socket here: " << result.Text("error");
  }
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(result.Text("type"), "ping");
  EXPECT_EQ(result.Text("tid"), "11");
  EXPECT_EQ(result.Text("target"), "127.0.0.1");
  // The target is numeric, so the resolved address must equal it.
  EXPECT_EQ(result.Text("address"), "127.0.0.1");
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.Number("sent"), 3);
  EXPECT_EQ(result.Number("received"), 3);
  EXPECT_EQ(result.Number("loss"), 0);
  // Number yields an optional, so this checks only that the field exists and parses as a number.
  EXPECT_TRUE(result.Number("delay_ms"));
  EXPECT_TRUE(result.Number("jitter_ms"));
  // Three replies and no loss on loopback earn the full qoe of 100 from the reference judge.
  EXPECT_EQ(refserver::JudgeGroup("ping", {result}).qoe, 100);
}

TEST(PingEngine, ATargetNoProbeCanReachFails) {
  Install install;
  const Outcome outcome = install.Run("ping", {"255.255.255.255", "-i", "12", "-c", "1"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_THAT(outcome.err, HasSubstr("ping: cannot resolve \"255.255.255.255\""));
  // The failed result holds only the header fields and the error, with no sent or loss counts.
  // stderr carries the same message prefixed with the engine's name.
  EXPECT_EQ(install.ResultText("ping"),
            "type=ping\ntid=12\ntarget=255.255.255.255\nstatus=error\nerror=cannot resolve \"255.255.255.255\"\n");
}

TEST(HttpEngine, DownloadsFromALoopbackServer) {
  // 3 * 1024 * 1024 is 3145728, matching the size= in the URL. The stub sends kBody bytes whatever
  // the query asks for, so the URL's query is checked only as request text.
  constexpr std::size_t kBody = 3 * 1024 * 1024;
  StubServer server([](const std::string&) { return StubServer::Reply{testing_support::Ok(""), kBody}; });
  Install install;
  const Outcome outcome = install.Run("http", {server.Url("/dad-ozo/speed.bin?size=3145728"), "-i", "21"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  const ResultFields result = install.Result("http");
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.Text("tid"), "21");
  EXPECT_EQ(result.Number("bytes"), static_cast<double>(kBody));
  for (const char* figure : {"connect_ms", "ttfb_ms", "duration_ms", "throughput_kbps"}) {
    EXPECT_TRUE(result.Number(figure)) << figure << " in " << install.ResultText("http");
  }
  EXPECT_GT(*result.Number("throughput_kbps"), 0);
  EXPECT_TRUE(refserver::JudgeGroup("http", {result}).success);
  // The request is the client's own.
  const std::vector<std::string> requests = server.FinishedRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  // The engine sends an HTTP/1.0 request with the path and query exactly as given.
  EXPECT_THAT(requests[0], StartsWith("GET /dad-ozo/speed.bin?size=3145728 HTTP/1.0\r\n"));
}

TEST(HttpEngine, EndsAtTheDeclaredLengthWhileTheServerKeepsTheConnection) {
  StubServer server([](const std::string&) {
    // The third field makes the stub keep the connection open after the reply. The engine must
    // therefore stop after the 5 bytes that Content-Length declares instead of waiting for the
    // connection to close, and -t 30 sets its limit in seconds.
    return StubServer::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 0, false};
  });
  Install install;
  const Outcome outcome = install.Run("http", {server.Url("/"), "-i", "22", "-t", "30"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(install.Result("http").Number("bytes"), 5);
}

TEST(HttpEngine, FailuresAreResultsWithTheReason) {
  StubServer missing([](const std::string&) { return StubServer::Reply{"HTTP/1.0 404 Not Found\r\n\r\nno"}; });
  // This server answers nothing and holds the connection, so only the -t 1 limit ends that case.
  StubServer silent([](const std::string&) { return StubServer::Reply{"", 0, false}; });
  const int closed = ClosedPort();
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  const Case cases[] = {
      {{missing.Url("/gone"), "-i", "23"}, "404"},
      {{"http://127.0.0.1:" + std::to_string(closed) + "/", "-i", "23"}, "cannot connect to 127.0.0.1:"},
      {{"ftp://127.0.0.1/x", "-i", "23"}, "is not an http or https URL"},
      {{silent.Url("/"), "-i", "23", "-t", "1"}, "the answer did not end within 1 s"},
  };
  for (const Case& c : cases) {
    Install install;
    // The planted OLD result with its large byte count must be gone: tid 23 and status error show
    // that the failure rewrote the file.
    install.PlantResult("http", "type=http\ntid=OLD\nstatus=ok\nbytes=99999999\n");
    const Outcome outcome = install.Run("http", c.arguments);
    EXPECT_EQ(outcome.exit_code, 1) << c.error;
    const ResultFields result = install.Result("http");
    EXPECT_EQ(result.Text("status"), "error") << c.error;
    EXPECT_EQ(result.Text("tid"), "23") << c.error;
    EXPECT_THAT(result.Text("error"), HasSubstr(c.error));
    EXPECT_THAT(outcome.err, HasSubstr(c.error));
    // Any of these failures gives qoe 0.
    EXPECT_EQ(refserver::JudgeGroup("http", {result}).qoe, 0);
  }
}

// Throwaway certificates for the https:// targets, made once for the program.
const TestCertificates& Certificates() {
  // Function-local statics make the certificates once per test program and keep their scratch
  // folder alive for as long as they are used.
  static const ScratchDir dir;
  static const TestCertificates certificates = testing_support::MakeTestCertificates(dir.path());
  return certificates;
}

// An https:// target in TLS, trusting the CA the installation's deploy.ini names: the request
// inside is the client's own, the handshake has its own figure, and the server's pause before
// its answer is in the time to the first byte (records that come before the answer are not it).
TEST(HttpEngine, MeasuresAnHttpsTargetInTlsTrustingTheInstallationsCa) {
  constexpr std::size_t kBody = 256 * 1024;
  constexpr auto kPause = 200ms;
  std::mutex mutex;
  std::string request;
  // The handler runs on the server's thread, so it stores the request head under the mutex for the
  // test to read later. ReadUntil("never sent") holds the connection open after the answer, so
  // only Content-Length can end the download.
  TlsStubServer server(Certificates().for_loopback, Certificates().key, [&](TlsStubServer::Connection& connection) {
    std::string head = connection.ReadUntil("\r\n\r\n");
    {
      std::lock_guard<std::mutex> guard(mutex);
      request = head;
    }
    // The pause comes after the request and before the answer, so it must show up in ttfb_ms and
    // not in tls_ms.
    std::this_thread::sleep_for(kPause);
    connection.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n" + std::string(kBody, 'x'));
    connection.ReadUntil("never sent");
  });
  Install install;
  // deploy.ini sets web_tls and points tls_ca at the throwaway CA, which is the only trust that
  // can verify the loopback certificate.
  install.Deploy("web_tls = 1\ntls_ca = " + Certificates().ca + "\n");
  const Outcome outcome =
      install.Run("http", {"https://127.0.0.1:" + server.port() + "/dad-ozo/speed.bin?size=262144", "-i", "24"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  const ResultFields result = install.Result("http");
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.Number("bytes"), static_cast<double>(kBody));
  for (const char* figure : {"connect_ms", "tls_ms", "ttfb_ms", "duration_ms", "throughput_kbps"}) {
    EXPECT_TRUE(result.Number(figure)) << figure << " in " << install.ResultText("http");
  }
  // ttfb_ms must be at least the 200 ms pause, and the whole download can be no shorter than the
  // time to its first byte.
  EXPECT_GE(result.Number("ttfb_ms").value_or(0), static_cast<double>(kPause.count()));
  EXPECT_GE(result.Number("duration_ms").value_or(0), result.Number("ttfb_ms").value_or(0));
  EXPECT_TRUE(refserver::JudgeGroup("http", {result}).success);

  const std::vector<TlsStubServer::Record> records = server.Finished(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].handshake, "ok");
  std::lock_guard<std::mutex> guard(mutex);
  // The Host header carries the port as well as the address.
  EXPECT_THAT(request, StartsWith("GET /dad-ozo/speed.bin?size=262144 HTTP/1.0\r\nHost: 127.0.0.1:" + server.port() +
                                  "\r\n"));
}

// A server that cannot prove it is the one the target names, to the installation's trust, gets a
// failed handshake and the engine a failure with the reason, never a figure; and an https://
// target never falls back to plain text.
TEST(HttpEngine, AnHttpsServerThatDoesNotVerifyIsAFailureNotAFigure) {
  struct Case {
    // A pointer to member selects which certificate from the shared set the server presents in
    // each case.
    std::string TestCertificates::*certificate;
    bool campus_ca;  // false: deploy.ini names no CA, so the system's trust store decides
    const char* reason;
  };
  const Case cases[] = {
      {&TestCertificates::other_name, true, "IP address mismatch"},
      {&TestCertificates::untrusted, true, "unable to get local issuer certificate"},
      {&TestCertificates::for_loopback, false, "unable to get local issuer certificate"},
  };
  for (const Case& c : cases) {
    std::atomic<int> served{0};
    TlsStubServer server(Certificates().*c.certificate, Certificates().key, [&](TlsStubServer::Connection&) { ++served; });
    Install install;
    if (c.campus_ca) install.Deploy("tls_ca = " + Certificates().ca + "\n");
    install.PlantResult("http", "type=http\ntid=OLD\nstatus=ok\nbytes=99999999\n");
    const Outcome outcome = install.Run("http", {"https://127.0.0.1:" + server.port() + "/dad-ozo/ad.php", "-i", "25"});
    EXPECT_EQ(outcome.exit_code, 1) << c.reason;
    const ResultFields result = install.Result("http");
    EXPECT_EQ(result.Text("status"), "error") << c.reason;
    EXPECT_EQ(result.Text("tid"), "25") << c.reason;
    EXPECT_EQ(result.Text("error"),
              "TLS handshake with 127.0.0.1:" + server.port() + " failed: certificate not trusted: " + c.reason);
    EXPECT_THAT(outcome.err, HasSubstr(c.reason));
    // No figure may appear, not even connect_ms, so a failed handshake never leaves a partial
    // measurement behind.
    for (const char* figure : {"connect_ms", "tls_ms", "ttfb_ms", "bytes", "duration_ms", "throughput_kbps"}) {
      EXPECT_FALSE(result.Number(figure)) << figure << " in " << install.ResultText("http");
    }
    EXPECT_EQ(refserver::JudgeGroup("http", {result}).qoe, 0);
    const std::vector<TlsStubServer::Record> records = server.Finished(1);
    ASSERT_EQ(records.size(), 1u) << c.reason;
    EXPECT_NE(records[0].handshake, "ok") << c.reason;
    // The handler never ran, because the handshake failed before any request could be read.
    EXPECT_EQ(served, 0) << c.reason;
  }

  StubServer plain([](const std::string&) { return StubServer::Reply{testing_support::Ok("in clear")}; });
  Install install;
  install.Deploy("tls_ca = " + Certificates().ca + "\n");
  const Outcome outcome = install.Run("http", {"https://127.0.0.1:" + plain.port() + "/secret", "-i", "26", "-t", "1"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(install.Result("http").Text("error"), "no TLS handshake with 127.0.0.1:" + plain.port() + " in time");
  const std::vector<std::string> received = plain.FinishedRequests(1);
  ASSERT_EQ(received.size(), 1u);
  ASSERT_FALSE(received[0].empty());
  // 0x16 is the TLS handshake content type. Since the path "secret" never arrives either, nothing
  // of the request went out in clear.
  EXPECT_EQ(received[0][0], '\x16') << "a TLS handshake record";
  EXPECT_THAT(received[0], Not(HasSubstr("secret")));
}

TEST(DnsEngine, ResolvesLocalhostThroughTheSystemResolver) {
  Install install;
  const Outcome outcome = install.Run("dns", {"localhost", "-i", "31"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  const ResultFields result = install.Result("dns");
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.Text("name"), "localhost");
  // localhost may resolve to IPv4, IPv6 or both, depending on the system.
  EXPECT_THAT(result.Text("addresses"), AnyOf(HasSubstr("127.0.0.1"), HasSubstr("::1")));
  EXPECT_TRUE(result.Number("resolve_ms"));
  EXPECT_TRUE(refserver::JudgeGroup("dns", {result}).success);

  // A URL's host part is taken; a numeric address needs no name server either.
  EXPECT_EQ(install.Run("dns", {"http://127.0.0.1:8000/x", "-i", "32"}).exit_code, 0);
  EXPECT_EQ(install.Result("dns").Text("addresses"), "127.0.0.1");
  EXPECT_EQ(install.Run("dns", {"http://", "-i", "33"}).exit_code, 1);
  EXPECT_THAT(install.Result("dns").Text("error"), HasSubstr("names no host"));
}

TEST(Engines, AWrongCommandLineIsAClearErrorAndAFreshResult) {
  struct Case {
    const char* type;
    std::vector<std::string> arguments;
    const char* error;
  };
  // The -w range for ping (10 to 1000) and the -t range for http (1 to 100) show that each engine
  // has its own option table. -c belongs only to ping, so http rejects it as unknown.
  const Case cases[] = {
      {"ping", {}, "the first argument must be the target"},
      {"ping", {"127.0.0.1"}, "-i TID is required"},
      {"ping", {"127.0.0.1", "-i", "7", "-c", "0"}, "-c needs a whole number from 1 to 100"},
      {"ping", {"127.0.0.1", "-i", "7", "-w", "5000"}, "-w needs a whole number from 10 to 1000"},
      {"http", {"http://127.0.0.1/", "-i", "7", "-t", "121"}, "-t needs a whole number from 1 to 100"},
      {"http", {"http://127.0.0.1/", "-i", "7", "-c", "3"}, "unknown option \"-c\""},
      {"dns", {"localhost", "-i"}, "-i needs a value"},
      {"dns", {"localhost", "-i", "7", "extra"}, "unexpected argument \"extra\""},
  };
  for (const Case& c : cases) {
    Install install;
    install.PlantResult(c.type, "stale result of an earlier task\n");
    const Outcome outcome = install.Run(c.type, c.arguments);
    // Every case exits with 2 and prints the engine's name, the message and the usage line on
    // stderr. It also replaces the planted stale file with a fresh error result of the right type.
    EXPECT_EQ(outcome.exit_code, 2) << c.error;
    EXPECT_THAT(outcome.err, HasSubstr(std::string(c.type) + ": " + c.error));
    EXPECT_THAT(outcome.err, HasSubstr(std::string("usage: ") + c.type + " TARGET -i TID"));
    const ResultFields result = install.Result(c.type);
    EXPECT_EQ(result.Text("type"), c.type);
    EXPECT_EQ(result.Text("status"), "error");
    EXPECT_THAT(result.Text("error"), HasSubstr(c.error));
  }
}

TEST(Engines, HelpPrintsTheUsage) {
  Install install;
  for (const char* type : {"ping", "http", "dns"}) {
    // --help succeeds with exit code 0 and prints the usage to stdout rather than stderr.
    const Outcome outcome = install.Run(type, {"--help"});
    EXPECT_EQ(outcome.exit_code, 0) << type;
    EXPECT_THAT(outcome.out, StartsWith(std::string("usage: ") + type)) << type;
  }
}

}  // namespace

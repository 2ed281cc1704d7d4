// The HTTP client and the realtime channel in TLS against a TLS stub on 127.0.0.1, with
// throwaway certificates: the bytes inside are those of plain HTTP, and a server that cannot
// prove who it is gets a failed handshake and nothing else.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "network/http_client.h"
#include "network/http_result_list.h"
#include "network/realtime_channel.h"
#include "network/tls_trust.h"
#include "support/own_log.h"
#include "support/recording_window.h"
#include "support/scratch_dir.h"
#include "support/stub_server.h"
#include "support/eventually.h"
#include "support/tls_stub_server.h"
#include "support/virtual_loop.h"
#include "util/url.h"

namespace network {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::RecordingWindow;
using testing_support::ScratchDir;
using testing_support::StubServer;
using testing_support::TestCertificates;
using testing_support::TlsStubServer;

constexpr int kTlsHandshakeRecord = 0x16;

// E lines of this process's log from `file` whose message is exactly `message`.
std::size_t CountErrors(const std::string& message, const std::string& file) {
  std::istringstream log(testing_support::ReadOwnLog());
  std::size_t count = 0;
  for (std::string line; std::getline(log, line);) {
    count += line.starts_with("[E][") && line.find("] " + message + " [" + file + ",") != std::string::npos;
  }
  return count;
}

// An HTTP server inside TLS: reads a request head and its Content-Length body, answers, and
// holds the connection until the client closes it.
struct HttpInTls {
  explicit HttpInTls(std::string answer_text, bool hold_open = true) : answer(std::move(answer_text)), hold(hold_open) {}

  std::string answer;
  bool hold = true;  // false: the close_notify right after the answer ends the body
  std::mutex mutex;
  std::vector<std::string> requests;
  std::atomic<int> served{0};

  TlsStubServer::Script Script() {
    return [this](TlsStubServer::Connection& connection) {
      ++served;
      std::string request = connection.ReadUntil("\r\n\r\n");
      if (std::size_t at = request.find("Content-Length: "); at != std::string::npos) {
        request += connection.Read(std::stoul(request.substr(at + 16)));
      }
      {
        std::lock_guard<std::mutex> guard(mutex);
        requests.push_back(request);
      }
      connection.Write(answer);
      if (hold) connection.ReadUntil("never sent");
    };
  }
};

class TlsClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    certificates_ = new TestCertificates(testing_support::MakeTestCertificates(dir_->path()));
  }
  static void TearDownTestSuite() {
    delete certificates_;
    delete dir_;
  }

  HttpOptions Trusting(const std::string& ca_file) const {
    HttpOptions options;
    options.results = &results_;
    options.ca_file = ca_file;
    return options;
  }

  std::optional<HttpAnswer> Get(const std::string& url, const HttpOptions& options) {
    std::optional<HttpAnswer> answer;
    AsyncHttpGet(url, window_.handle(), [&](HttpAnswer a) { answer = std::move(a); }, options);
    EXPECT_TRUE(loop_.RunUntil([&] { return answer.has_value(); }, 30s));
    return answer;
  }

  static ScratchDir* dir_;
  static TestCertificates* certificates_;
  mutable HttpResultList results_;
  testing_support::VirtualLoop loop_;
  RecordingWindow window_{loop_};
};

ScratchDir* TlsClientTest::dir_ = nullptr;
TestCertificates* TlsClientTest::certificates_ = nullptr;

// By address and by name, typed and through the result list, a body to Content-Length on a
// connection held open, and one ended by the server's close_notify.
TEST_F(TlsClientTest, HttpsCarriesExactlyThePlainRequestAndAnswer) {
  HttpInTls held{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n<tasks/>\n"};
  TlsStubServer server(certificates_->for_loopback, certificates_->key, held.Script());
  const std::string by_address = "https://127.0.0.1:" + server.port() + "/dad-ozo/task.php?t=simple&v=1:2";
  const std::string by_name = "https://web.campus.test:" + server.port() + "/dad-ozo/reg.php?uuid=52-54";
  HttpOptions options = Trusting(certificates_->ca);

  std::optional<HttpAnswer> answer = Get(by_address, options);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->body, "<tasks/>\n");

  HttpOptions named = options;
  named.addresses = {"127.0.0.1"};  // the name is the certificate's; no lookup leaves the host
  AsyncHttpPost(by_name, "log=a%20b", 1401, window_.handle(), named);
  ASSERT_TRUE(loop_.RunUntil([&] { return window_.CountOf(1401) == 1; }, 30s));
  EXPECT_THAT(results_.Get(1401), ElementsAre("<tasks/>\n"));
  results_.Remove(1401);

  std::lock_guard<std::mutex> guard(held.mutex);
  EXPECT_THAT(held.requests, ElementsAre(BuildRequest(util::ParseUrl(by_address), false, ""),
                                         BuildRequest(util::ParseUrl(by_name), true, "log=a%20b")));
  EXPECT_THAT(held.requests[0], HasSubstr("\r\nHost: 127.0.0.1:" + server.port() + "\r\n"));

  HttpInTls closed{"HTTP/1.0 200 OK\r\n\r\nread to the close_notify"};
  closed.hold = false;
  TlsStubServer closing(certificates_->for_loopback, certificates_->key, closed.Script());
  answer = Get("https://127.0.0.1:" + closing.port() + "/x", options);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->body, "read to the close_notify");
}

// Each certificate the client must not believe: the request fails with one E line naming the
// reason, the server sees a TLS handshake and nothing else, and no answer is kept.
TEST_F(TlsClientTest, ACertificateThatDoesNotVerifyFailsWithItsReasonAndNothingElseIsSent) {
  struct Case {
    std::string certificate;
    std::string host;  // reached at 127.0.0.1 either way
    std::string ca_file;
    std::string reason;
  };
  const Case cases[] = {
      {certificates_->other_name, "127.0.0.1", certificates_->ca, "IP address mismatch"},
      {certificates_->other_name, "web.campus.test", certificates_->ca, "hostname mismatch"},
      {certificates_->untrusted, "127.0.0.1", certificates_->ca, "unable to get local issuer certificate"},
      {certificates_->for_loopback, "127.0.0.1", "", "unable to get local issuer certificate"},  // system store
  };
  std::uint32_t id = 1410;
  for (const Case& c : cases) {
    HttpInTls served{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nno"};
    TlsStubServer server(c.certificate, certificates_->key, served.Script());
    HttpOptions options = Trusting(c.ca_file);
    options.addresses = {"127.0.0.1"};
    const std::string line =
        "TLS handshake with " + c.host + ":" + server.port() + " failed: certificate not trusted: " + c.reason;
    const std::size_t before = CountErrors(line, "http_client.cpp");
    AsyncHttpGet("https://" + c.host + ":" + server.port() + "/dad-ozo/reg.php", ++id, window_.handle(), options);
    ASSERT_TRUE(loop_.RunUntil([&] { return window_.CountOf(id) == 1; }, 30s)) << c.reason;
    EXPECT_THAT(results_.Get(id), IsEmpty()) << c.reason;
    EXPECT_EQ(CountErrors(line, "http_client.cpp"), before + 1) << c.reason;
    const std::vector<TlsStubServer::Record> records = server.Finished(1);
    ASSERT_EQ(records.size(), 1u) << c.reason;
    EXPECT_EQ(records[0].first_byte, kTlsHandshakeRecord) << c.reason;
    EXPECT_NE(records[0].handshake, "ok") << c.reason;
    EXPECT_EQ(served.served, 0) << c.reason;
  }
}

TEST_F(TlsClientTest, ACaFileThatCannotBeReadFailsBeforeAnyConnection) {
  HttpInTls served{"HTTP/1.0 200 OK\r\n\r\n"};
  TlsStubServer server(certificates_->for_loopback, certificates_->key, served.Script());
  const std::string missing = (dir_->path() / "missing.pem").string();
  const std::size_t before = CountErrors("cannot use the CA file " + missing + ": No such file or directory",
                                         "http_client.cpp");
  std::optional<HttpAnswer> answer = Get("https://127.0.0.1:" + server.port() + "/", Trusting(missing));
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(CountErrors("cannot use the CA file " + missing + ": No such file or directory", "http_client.cpp"),
            before + 1);
  EXPECT_EQ(server.Finished(1, 200ms).size(), 0u) << "a connection was made";
}

// http:// is plain text even to a server that speaks TLS, and an https:// URL to a server that
// does not speak it fails: the request never goes out in clear.
TEST_F(TlsClientTest, HttpStaysPlainAndHttpsNeverFallsBackToIt) {
  HttpInTls served{"HTTP/1.0 200 OK\r\n\r\n"};
  TlsStubServer tls(certificates_->for_loopback, certificates_->key, served.Script());
  std::optional<HttpAnswer> answer = Get("http://127.0.0.1:" + tls.port() + "/plain", Trusting(certificates_->ca));
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  const std::vector<TlsStubServer::Record> records = tls.Finished(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].first_byte, 'G');

  StubServer plain([](const std::string&) { return StubServer::Reply{"HTTP/1.0 200 OK\r\n\r\nin clear"}; });
  HttpOptions options = Trusting(certificates_->ca);
  options.limits.inactivity = 2s;  // the plain server waits for a request head that never comes
  answer = Get("https://127.0.0.1:" + plain.port() + "/secret?uid=U1", options);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  const std::vector<std::string> received = plain.FinishedRequests(1);
  ASSERT_EQ(received.size(), 1u);
  ASSERT_FALSE(received[0].empty());
  EXPECT_EQ(static_cast<unsigned char>(received[0][0]), kTlsHandshakeRecord);
  EXPECT_THAT(received[0], Not(HasSubstr("secret")));
}

// The realtime channel in TLS: the login and a push travel inside it; a server with a
// certificate from a CA nobody trusts gets a failed handshake, never the login answer.
TEST_F(TlsClientTest, TheRealtimeChannelLogsInInTlsAndRefusesAnUntrustedServer) {
  struct Case {
    std::string certificate;
    std::string failure;  // empty: the push arrives
  };
  const Case cases[] = {
      {certificates_->for_loopback, ""},
      {certificates_->untrusted, "certificate not trusted: unable to get local issuer certificate"},
  };
  SetDefaultCaFile(certificates_->ca);  // as the product does from deploy.ini
  for (const Case& c : cases) {
    std::mutex mutex;
    std::string login_answer;
    TlsStubServer server(c.certificate, certificates_->key, [&](TlsStubServer::Connection& connection) {
      connection.Write("{\"type\":\"login\"}\n");
      std::string answer = connection.ReadUntil("\n");
      {
        std::lock_guard<std::mutex> guard(mutex);
        login_answer = answer;
      }
      connection.Write("{\"type\":\"pushtask\",\"id\":7}\n");
      connection.ReadUntil("never sent");
    });
    RealtimeLineList lines;
    std::vector<std::string> taken;
    window_.on_message = [&](const loop::Message&) {
      for (std::string& line : lines.Take()) taken.push_back(std::move(line));
      return 0;
    };
    const std::string url = "zels://127.0.0.1:" + server.port();
    RealtimeTimings timings;
    timings.reconnect_pause = 10s;  // one attempt within the test
    const std::string failure = "TLS handshake with 127.0.0.1:" + server.port() + " failed: " + c.failure;
    const std::size_t failures_before = CountErrors(failure, "realtime_channel.cpp");
    RealtimeChannel channel = StartRealtimeChannel(url, "U1", 1450, window_.handle(), timings, &lines);
    if (c.failure.empty()) {
      EXPECT_TRUE(loop_.RunUntil([&] { return !taken.empty(); }, 30s));
      EXPECT_THAT(taken, ElementsAre("{\"type\":\"pushtask\",\"id\":7}"));
      std::lock_guard<std::mutex> guard(mutex);
      EXPECT_EQ(login_answer, "{\"type\":\"login\",\"value\":\"U1\"}\n");
    } else {
      EXPECT_TRUE(testing_support::Eventually(
          [&] { return CountErrors(failure, "realtime_channel.cpp") == failures_before + 1; }, 30s));
      const std::vector<TlsStubServer::Record> records = server.Finished(1);
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].first_byte, kTlsHandshakeRecord);
      EXPECT_NE(records[0].handshake, "ok");
      std::lock_guard<std::mutex> guard(mutex);
      EXPECT_EQ(login_answer, "");
    }
    channel.Stop();
    const std::string stopped = "stop realtime connect to " + url + ": asked to stop";
    EXPECT_TRUE(testing_support::Eventually(
        [&] { return testing_support::ReadOwnLog().find(stopped) != std::string::npos; }, 30s));
    window_.on_message = nullptr;
  }
  SetDefaultCaFile("");
}

}  // namespace
}  // namespace network

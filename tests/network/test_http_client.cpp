/*
 * Drives the asynchronous HTTP client against local stub servers, on a virtual message loop. Each
 * request names a message id and a window. When the request ends, whether it succeeded or failed,
 * the client posts that id to the window with both parameters zero. A successful body is stored
 * under the id in the HttpResultList that the options point to. Typed calls instead hand an
 * HttpAnswer to a callback and store nothing. Tests wait on the loop for the post, then inspect
 * the stored results, the requests the stub recorded, files on disk, and counts of records in this
 * process's log taken before and after the request.
 */
#include "network/http_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "network/http_result_list.h"
#include "support/own_log.h"
#include "support/recording_window.h"
#include "support/scratch_dir.h"
#include "support/stub_server.h"
#include "support/virtual_loop.h"
#include "util/simple_log.h"

namespace network {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::Ok;
using testing_support::ReadFile;
using testing_support::ReadOwnLog;
using testing_support::RecordingWindow;
using testing_support::ScratchDir;
using testing_support::StubServer;
using Reply = StubServer::Reply;

// Records of this process's log at `level`, written by the HTTP client, whose message (line
// feeds and all) is exactly `message`. Tests compare counts before and after, so that an
// earlier test's record never counts.
std::size_t CountLogLines(char level, const std::string& message) {
  const std::string log = ReadOwnLog();
  const std::string head = std::string("[") + level + "][";
  // The needle frames the message between "] " and the source-file tag, so a longer message that
  // merely begins with this one does not match.
  const std::string needle = "] " + message + " [http_client.cpp,";
  std::size_t count = 0;
  for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
    // A hit counts only if the line it sits on starts with "[level][". Searching back from the hit
    // finds the start of the record's first line even when the message itself holds line feeds;
    // with no line feed before it, the line starts at offset 0.
    const std::size_t line_feed = log.rfind('\n', at);
    count += log.compare(line_feed == std::string::npos ? 0 : line_feed + 1, head.size(), head) == 0;
  }
  return count;
}

TEST(RefuseUrl, BlanksAndControlCharactersAreRefusedAndShownEscaped) {
  struct Case {
    std::string url;
    std::optional<std::string> shown;  // empty: the URL may be requested
  };
  // The refused cases cover NUL, 0x01, tab, LF, CR, 0x1f, blank and 0x7f, including a leading
  // blank. Each one is shown as \x followed by two lowercase hex digits. UTF-8 bytes, percent
  // escapes and ~!*'() pass.
  const Case cases[] = {
      {"http://web.campus.test:8000/dad-ozo/task.php?t=simple&v=1:2", std::nullopt},
      {"http://h/a?b=%20%0D%0A&c=\xE4\xBC\x98~!*'()", std::nullopt},
      {"http://h/a\r\nX-Injected: 1", "http://h/a\\x0d\\x0aX-Injected:\\x201"},
      {"http://h/a b", "http://h/a\\x20b"},
      {"http://h/a\tb", "http://h/a\\x09b"},
      {"http://h/a\x7f", "http://h/a\\x7f"},
      {"http://h/a\x01", "http://h/a\\x01"},
      {"http://h/a\x1f", "http://h/a\\x1f"},
      {std::string("http://h/a\0b", 12), "http://h/a\\x00b"},
      {" http://h/", "\\x20http://h/"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> refused = RefuseUrl(c.url);
    if (!c.shown) {
      EXPECT_EQ(refused, std::nullopt) << c.url;
    } else {
      EXPECT_EQ(refused, "Refused URL with a blank or control character: " + *c.shown) << c.url;
    }
  }
}

TEST(BuildRequest, GetAsTheServerExpectsIt) {
  const std::string tail = "Accept: */*\r\nUser-Agent: zel1.0\r\nConnection: close\r\n\r\n";
  // A GET is HTTP/1.0 with Connection: close. An empty path becomes "/". Host leaves out the port
  // only when it is exactly "80"; ":080" is kept.
  EXPECT_EQ(BuildRequest(util::ParseUrl("http://web.campus.test:80/a?b=1"), false, ""),
            "GET /a?b=1 HTTP/1.0\r\nHost: web.campus.test\r\n" + tail);
  EXPECT_EQ(BuildRequest(util::ParseUrl("http://web.campus.test/a?b=1"), false, ""),
            "GET /a?b=1 HTTP/1.0\r\nHost: web.campus.test\r\n" + tail);
  EXPECT_EQ(BuildRequest(util::ParseUrl("http://web.campus.test:8000"), false, ""),
            "GET / HTTP/1.0\r\nHost: web.campus.test:8000\r\n" + tail);
  EXPECT_EQ(BuildRequest(util::ParseUrl("http://web.campus.test:080/"), false, ""),
            "GET / HTTP/1.0\r\nHost: web.campus.test:080\r\n" + tail);  // only "80" exactly is left out
}

TEST(BuildRequest, PostAsTheServerExpectsIt) {
  const std::string head =
      "POST /dad-ozo/upload.php?k=1&groupid=7 HTTP/1.0\r\n"
      "User-Agent: zel1.0\r\n"
      "Accept: */*\r\n"
      "Host: web.campus.test:8000\r\n"
      "Connection: Keep-Alive\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n";
  const util::Url url = util::ParseUrl("http://web.campus.test:8000/dad-ozo/upload.php?k=1&groupid=7");
  // A POST orders its headers differently from a GET and asks for Keep-Alive. Content-Length
  // counts bytes: "log=a b&c=" is 10 bytes and the UTF-8 character is 3 more, giving 13. The body
  // is sent as given, blank included.
  EXPECT_EQ(BuildRequest(url, true, "log=a b&c=\xE4\xBC\x98"),
            head + "Content-Length: 13\r\n\r\nlog=a b&c=\xE4\xBC\x98");
  EXPECT_EQ(BuildRequest(url, true, ""), head + "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(BuildRequest(util::ParseUrl("http://h/p"), true, "x"),
            "POST /p HTTP/1.0\r\nUser-Agent: zel1.0\r\nAccept: */*\r\nHost: h\r\nConnection: Keep-Alive\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1\r\n\r\nx");
}

class HttpClientTest : public ::testing::Test {
 protected:
  // Copies taken from options_, by WithInactivity or inside a test, keep this pointer, so they
  // store into results_ too.
  HttpClientTest() { options_.results = &results_; }

  // Waits until `id` has been posted `count` times in all; every post carries (0, 0).
  void AwaitPost(std::uint32_t id, std::size_t count = 1) {
    // RunUntil pumps the virtual loop for at most 30 s. The check that follows covers every
    // message recorded so far, not only this id's.
    ASSERT_TRUE(loop_.RunUntil([&] { return window_.CountOf(id) >= count; }, 30s)) << "message " << id << " never came";
    for (const loop::Message& message : window_.messages) {
      EXPECT_EQ(message.w, 0u);
      EXPECT_EQ(message.l, 0);
    }
  }

  // Returns a copy, so options_ stays as it was for the other requests in the same test.
  HttpOptions WithInactivity(std::chrono::milliseconds inactivity) const {
    HttpOptions options = options_;
    options.limits.inactivity = inactivity;
    return options;
  }

  HttpResultList results_;
  HttpOptions options_;  // every request stores into results_
  testing_support::VirtualLoop loop_;
  RecordingWindow window_{loop_};
};

TEST_F(HttpClientTest, GetSendsExactlyTheRequestAndStoresTheBodyReadToClose) {
  // The body holds CR LF, 0x01 and the invalid UTF-8 byte 0xFF. The stored body keeps every byte,
  // while the logged copy shows 0xFF as the replacement character EF BF BD.
  StubServer server([](const std::string&) { return Reply{Ok("<tasklist>\r\n\x01\xFF</tasklist>")}; });
  const std::string url = server.Url("/dad-ozo/task.php?t=simple&v=1:2");
  // The debug log shows a GET as the method followed by host:port and path run together, with no
  // scheme.
  const std::string request_line = "GET 127.0.0.1:" + server.port() + "/dad-ozo/task.php?t=simple&v=1:2";
  const std::string response_line = "http response from URL:" + url + " \n<tasklist>\r\n\x01\xEF\xBF\xBD</tasklist>";
  const std::size_t requests_before = CountLogLines('D', request_line);
  const std::size_t responses_before = CountLogLines('D', response_line);
  AsyncHttpGet(url, 1125, window_.handle(), options_);
  AwaitPost(1125);
  EXPECT_THAT(results_.Get(1125), ElementsAre("<tasklist>\r\n\x01\xFF</tasklist>"));
  EXPECT_THAT(server.FinishedRequests(1),
              ElementsAre("GET /dad-ozo/task.php?t=simple&v=1:2 HTTP/1.0\r\nHost: 127.0.0.1:" + server.port() +
                          "\r\nAccept: */*\r\nUser-Agent: zel1.0\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(CountLogLines('D', request_line), requests_before + 1);
  EXPECT_EQ(CountLogLines('D', response_line), responses_before + 1);
  results_.Remove(1125);
}

// Two answers of one kind in flight at once: each reaches its own asker, whichever comes first,
// and none goes into a result list.
TEST_F(HttpClientTest, TypedAnswersReachTheirOwnAskerAndNothingIsStored) {
  StubServer server([](const std::string& request) {
    if (request.find("/fail") != std::string::npos) return Reply{"HTTP/1.0 500 Oops\r\n\r\nno"};
    // Skips the 4 bytes of "GET " and takes everything up to the next blank, which is the
    // requested path.
    return Reply{Ok(request.substr(4, request.find(' ', 4) - 4))};
  });
  std::vector<HttpAnswer> first, second, failed;
  AsyncHttpGet(server.Url("/list?n=1"), window_.handle(), [&](HttpAnswer a) { first.push_back(std::move(a)); },
               options_);
  AsyncHttpGet(server.Url("/list?n=2"), window_.handle(), [&](HttpAnswer a) { second.push_back(std::move(a)); },
               options_);
  AsyncHttpPost(server.Url("/fail"), "x=1", window_.handle(), [&](HttpAnswer a) { failed.push_back(std::move(a)); },
                options_);
  // The three may finish in any order. Waiting on the total, then requiring exactly one answer in
  // each vector, shows that each callback ran exactly once.
  ASSERT_TRUE(loop_.RunUntil([&] { return first.size() + second.size() + failed.size() == 3; }, 30s));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(first[0].ok);
  EXPECT_EQ(first[0].url, server.Url("/list?n=1"));
  EXPECT_EQ(first[0].body, "/list?n=1");
  EXPECT_EQ(second[0].body, "/list?n=2");
  EXPECT_FALSE(failed[0].ok);
  // A failed answer carries an empty body, not the 500 page's "no".
  EXPECT_EQ(failed[0].body, "");
  EXPECT_TRUE(window_.messages.empty()) << "a typed answer also posted a message";
  // Typed calls take no id, and nothing was stored under 0 either.
  EXPECT_THAT(results_.Get(0), IsEmpty());
}

// A download's answer carries no body: the body is in the file.
TEST_F(HttpClientTest, ATypedDownloadAnswersOkWithTheBodyInItsFile) {
  ScratchDir dir;
  StubServer server([](const std::string&) { return Reply{Ok("package bytes")}; });
  std::optional<HttpAnswer> answer;
  const std::string target = (dir.path() / "zel.zip").string();
  AsyncHttpGetToFile(server.Url("/zel.zip"), target, window_.handle(), [&](HttpAnswer a) { answer = std::move(a); },
                     options_);
  ASSERT_TRUE(loop_.RunUntil([&] { return answer.has_value(); }, 30s));
  EXPECT_TRUE(answer->ok);
  // A download's answer carries an empty body; the downloaded bytes are in the file.
  EXPECT_EQ(answer->body, "");
  EXPECT_EQ(ReadFile(target), "package bytes");
}

TEST_F(HttpClientTest, PostWithAnEmptyBodySendsNothingAfterTheBlankLine) {
  StubServer server([](const std::string&) { return Reply{Ok("ok")}; });
  AsyncHttpPost(server.Url("/dad-ozo/upload.php?k=1"), "", 1126, window_.handle(), options_);
  AwaitPost(1126);
  EXPECT_THAT(server.FinishedRequests(1),
              ElementsAre("POST /dad-ozo/upload.php?k=1 HTTP/1.0\r\nUser-Agent: zel1.0\r\nAccept: */*\r\n"
                          "Host: 127.0.0.1:" + server.port() +
                          "\r\nConnection: Keep-Alive\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: 0\r\n\r\n"));
  EXPECT_THAT(results_.Get(1126), ElementsAre("ok"));
  results_.Remove(1126);
}

TEST_F(HttpClientTest, PostBodyArrivesByteForByteAndTheLogShowsItsStart) {
  StubServer server([](const std::string&) { return Reply{Ok("")}; });
  // 4 bytes of "log=", 100000 r's, 3 bytes of "&x=" and a 3-byte character: 100010 bytes, the
  // total shown in the log record.
  const std::string body = "log=" + std::string(100000, 'r') + "&x=\xE4\xBC\x98";
  // The logged start is kMaxLoggedText bytes ("log=" plus kMaxLoggedText − 4 r's), followed by
  // "..." and a bracket giving the logged and total byte counts.
  const std::string request_line = "POST 127.0.0.1:" + server.port() + "/u?k=1\nlog=" +
                                   std::string(util::log::kMaxLoggedText - 4, 'r') + "... [65536 of 100010 bytes]";
  const std::size_t requests_before = CountLogLines('D', request_line);
  AsyncHttpPost(server.Url("/u?k=1"), body, 1137, window_.handle(), options_);
  AwaitPost(1137);
  auto requests = server.FinishedRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].ends_with("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  EXPECT_EQ(CountLogLines('D', request_line), requests_before + 1);
  results_.Remove(1137);
}

TEST_F(HttpClientTest, ALargeAnswerIsStoredWholeAndTheLogShowsItsStart) {
  // 7 + 1048576 + 8 = 1048591 bytes, the total the log record reports.
  const std::string body = "<tasks>" + std::string(1024 * 1024, 't') + "</tasks>";
  StubServer server([&body](const std::string&) { return Reply{Ok(body)}; });
  const std::string url = server.Url("/large");
  const std::string response_line = "http response from URL:" + url + " \n<tasks>" +
                                    std::string(util::log::kMaxLoggedText - 7, 't') + "... [65536 of 1048591 bytes]";
  const std::size_t responses_before = CountLogLines('D', response_line);
  HttpOptions options = options_;
  // The in-memory cap is raised to exactly the body's size. A body of exactly the cap is accepted;
  // BodyInMemoryIsCapped shows that one byte more fails.
  options.limits.max_body_in_memory = body.size();
  AsyncHttpGet(url, 1125, window_.handle(), options);
  AwaitPost(1125);
  EXPECT_THAT(results_.Get(1125), ElementsAre(body));
  EXPECT_EQ(CountLogLines('D', response_line), responses_before + 1);
  results_.Remove(1125);
}

TEST_F(HttpClientTest, EmptyBodyIsStoredAsOneEmptyText) {
  StubServer server([](const std::string&) { return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}; });
  AsyncHttpGet(server.Url("/empty"), 1130, window_.handle(), options_);
  AwaitPost(1130);
  // An empty success is stored as one empty entry, which tells it apart from a failure's empty
  // list.
  EXPECT_THAT(results_.Get(1130), ElementsAre(""));
  results_.Remove(1130);
  // Remove drops the entry altogether.
  EXPECT_THAT(results_.Get(1130), IsEmpty());
}

TEST_F(HttpClientTest, StatusLineWithoutHeadersStillReadsTheBody) {
  // The blank line right after the status line ends the headers. With no Content-Length, the body
  // runs until the connection closes.
  StubServer server([](const std::string&) { return Reply{"HTTP/1.0 200 OK\r\n\r\n<root/>"}; });
  AsyncHttpGet(server.Url("/bare"), 1131, window_.handle(), options_);
  AwaitPost(1131);
  EXPECT_THAT(results_.Get(1131), ElementsAre("<root/>"));
  results_.Remove(1131);
}

TEST_F(HttpClientTest, FailuresAreLoggedStoreNothingAndStillPost) {
  struct Case {
    std::string answer;
    std::string error_line;
  };
  // Only 200 counts as success: 204 and 302 fail as well, and the Location header is not followed.
  // A status code with a sign, a code on the next line, or a missing version makes the status line
  // invalid. Two Content-Length headers that disagree are refused even though the body would
  // satisfy one of them.
  const Case cases[] = {
      {"HTTP/1.0 404 Not Found\r\n\r\nmissing", "Response returned with status code 404"},
      {"HTTP/1.0 204 No Content\r\n\r\n", "Response returned with status code 204"},
      {"HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n", "Response returned with status code 302"},
      {"SSH-2.0-OpenSSH_9.2\r\n", "Invalid http response"},
      {"HTTP/1.0 OK\r\n\r\n", "Invalid http response"},
      {"HTTP/1.0 -4294967096 OK\r\n\r\nwrapped", "Invalid http response"},
      {"HTTP/1.0\r\n200 OK\r\n\r\nnext line", "Invalid http response"},
      {"HTTP/1.0 +200 OK\r\n\r\nsigned", "Invalid http response"},
      {"HTTP/ 200\r\n\r\nno version", "Invalid http response"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\ncut", "Connection closed after 3 of 9 body bytes"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nok",
       "Invalid Content-Length in http response"},
      {"", "End of file"},                                   // closed before the status line
      {"HTTP/1.0 200 OK\r\nServer: cut", "End of file"},    // closed inside the headers
  };
  // The id rises with each case, so each AwaitPost waits for that case's own post and not an
  // earlier one.
  std::uint32_t id = 1200;
  for (const Case& c : cases) {
    StubServer server([&](const std::string&) { return Reply{c.answer}; });
    const std::size_t errors_before = CountLogLines('E', c.error_line);
    AsyncHttpGet(server.Url("/fail"), ++id, window_.handle(), options_);
    AwaitPost(id);
    EXPECT_THAT(results_.Get(id), IsEmpty()) << c.answer;
    EXPECT_EQ(CountLogLines('E', c.error_line), errors_before + 1) << c.answer;
  }
}

TEST_F(HttpClientTest, RefusedConnectionAndUnknownServiceFail) {
  std::string refused_url;
  {
    StubServer closed([](const std::string&) { return Reply{}; });
    // The server is destroyed when the block ends, leaving nothing listening on its port, so a
    // connect there is refused.
    refused_url = closed.Url("/nobody");
  }
  const std::size_t refused_before = CountLogLines('E', "Connection refused");
  const std::size_t unknown_before = CountLogLines('E', "Service not found");
  AsyncHttpGet(refused_url, 1301, window_.handle(), options_);
  // A port that is not a number fails as "Service not found" before any connection is attempted.
  AsyncHttpGet("http://127.0.0.1:abc/not-a-port", 1302, window_.handle(), options_);
  AwaitPost(1301);
  AwaitPost(1302);
  EXPECT_THAT(results_.Get(1301), IsEmpty());
  EXPECT_THAT(results_.Get(1302), IsEmpty());
  EXPECT_EQ(CountLogLines('E', "Connection refused"), refused_before + 1);
  EXPECT_EQ(CountLogLines('E', "Service not found"), unknown_before + 1);
}

TEST_F(HttpClientTest, SameUrlTwiceKeepsOneEntryTheLaterOne) {
  int served = 0;
  StubServer server([&](const std::string&) { return Reply{Ok("answer " + std::to_string(++served))}; });
  const std::string url = server.Url("/version?c=U1");
  AsyncHttpGet(url, 1401, window_.handle(), options_);
  AwaitPost(1401);
  AsyncHttpGet(url, 1402, window_.handle(), options_);
  AwaitPost(1402);
  // The result list keeps one entry per URL. The second success replaces the first and is filed
  // under the newer id, so 1401 now reads empty.
  EXPECT_THAT(results_.Get(1401), IsEmpty());
  EXPECT_THAT(results_.Get(1402), ElementsAre("answer 2"));
  results_.Remove(1402);
}

TEST_F(HttpClientTest, OneIdForTwoUrlsReadsTheOlderUntilRemoved) {
  StubServer server([](const std::string& request) {
    return Reply{Ok(request.starts_with("GET /first") ? "older" : "newer")};
  });
  AsyncHttpGet(server.Url("/first"), 1410, window_.handle(), options_);
  AwaitPost(1410);
  AsyncHttpGet(server.Url("/second"), 1410, window_.handle(), options_);
  AwaitPost(1410, 2);
  // Get returns only the oldest entry under an id; /second's entry waits behind /first's.
  EXPECT_THAT(results_.Get(1410), ElementsAre("older"));
  // A later success for the first URL overwrites it where it stands, ahead of the second.
  AsyncHttpGet(server.Url("/first"), 1410, window_.handle(), options_);
  AwaitPost(1410, 3);
  EXPECT_THAT(results_.Get(1410), ElementsAre("older"));
  results_.Remove(1410);
  // Remove clears every entry under the id, /second's included.
  EXPECT_THAT(results_.Get(1410), IsEmpty());
}

TEST_F(HttpClientTest, FailureAfterASuccessLeavesTheEarlierBody) {
  bool fail = false;
  StubServer server([&](const std::string&) {
    return Reply{fail ? "HTTP/1.0 500 Internal Server Error\r\n\r\n" : Ok("<account/>")};
  });
  const std::string url = server.Url("/account?v=1");
  AsyncHttpGet(url, 1420, window_.handle(), options_);
  AwaitPost(1420);
  fail = true;
  AsyncHttpGet(url, 1420, window_.handle(), options_);
  AwaitPost(1420, 2);
  // A failure leaves whatever an earlier success stored under the same URL and id.
  EXPECT_THAT(results_.Get(1420), ElementsAre("<account/>"));
  results_.Remove(1420);
}

TEST_F(HttpClientTest, ManyRequestsAtOnceAllArrive) {
  StubServer server([](const std::string& request) {
    return Reply{Ok(request.substr(4, request.find(' ', 4) - 4))};  // echo the path
  });
  constexpr std::uint32_t kFirst = 1500;
  constexpr int kRequests = 24;
  for (int i = 0; i < kRequests; ++i) AsyncHttpGet(server.Url("/n" + std::to_string(i)), kFirst + i, window_.handle(), options_);
  // Twenty-four requests in flight at once; each must still store its own path under its own id.
  ASSERT_TRUE(loop_.RunUntil([&] { return window_.messages.size() == kRequests; }));
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_THAT(results_.Get(kFirst + i), ElementsAre("/n" + std::to_string(i)));
    results_.Remove(kFirst + i);
  }
}

TEST_F(HttpClientTest, DownloadReplacesTheTargetOnlyWhenComplete) {
  ScratchDir dir;
  const std::string target = dir.Write("config/config.xml", "old");
  // Just over 3 MiB, with max_download raised to exactly that size, so the whole body is written
  // to the file.
  const std::string body(3 * 1024 * 1024 + 7, 'c');
  StubServer server([&](const std::string&) { return Reply{Ok(body)}; });
  HttpOptions options = options_;
  options.limits.max_download = body.size();
  AsyncHttpGetToFile(server.Url("/reg.php?uuid=52-54"), 1224, target, window_.handle(), options);
  AwaitPost(1224);
  EXPECT_THAT(results_.Get(1224), ElementsAre(""));  // the body went to the file
  EXPECT_EQ(ReadFile(target), body);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write) << "it holds the uid";
  // Exactly one entry remains in config/: nothing the download wrote along the way is left beside
  // the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "config"), fs::directory_iterator{}), 1);
  results_.Remove(1224);
}

TEST_F(HttpClientTest, BrokenOrEmptyDownloadLeavesTheTargetAsItWas) {
  ScratchDir dir;
  const std::string target = dir.Write("zel.zip", "previous package");
  // A 300 ms inactivity limit ends the stalled case quickly.
  const HttpOptions options = WithInactivity(300ms);
  struct Case {
    Reply reply;
    bool stored;
  };
  const Case cases[] = {
      {Reply{Ok(std::string(70000, 'z')), 0, false}, false},  // stalls half-way
      {Reply{"HTTP/1.0 500 Internal Server Error\r\n\r\nno", 0, true}, false},
      {Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", 0, true}, false},  // closed short of its length
      {Reply{Ok(""), 0, true}, true},  // empty: a success that writes nothing
  };
  std::uint32_t id = 1600;
  for (const Case& c : cases) {
    StubServer server([&](const std::string&) { return c.reply; });
    AsyncHttpGetToFile(server.Url("/zel.zip"), ++id, target, window_.handle(), options);
    AwaitPost(id);
    // The empty success stores one empty entry yet keeps the old file, so an empty body never
    // replaces the target.
    EXPECT_EQ(results_.Get(id).size(), c.stored ? 1u : 0u) << id;
    EXPECT_EQ(ReadFile(target), "previous package") << id;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1) << "temporary file left";
    results_.Remove(id);
  }
}

TEST_F(HttpClientTest, DownloadIsCappedAndAnEndlessOneLeavesNothing) {
  ScratchDir dir;
  const std::string target = dir.Write("config.xml", "old");
  HttpOptions options = options_;
  options.limits.max_download = 100000;
  const std::string error_line = "Download larger than 100000 bytes";
  const std::size_t errors_before = CountLogLines('E', error_line);
  // No Content-Length and no end: only the cap stops it.
  StubServer server([](const std::string& request) {
    // Reply's second field adds that many body bytes after the head. /fits sends exactly the
    // 100000-byte cap; /endless sends 4000000, forty times the cap.
    return Reply{"HTTP/1.0 200 OK\r\n\r\n", request.starts_with("GET /fits") ? 100000u : 4000000u, true};
  });
  AsyncHttpGetToFile(server.Url("/fits"), 1620, target, window_.handle(), options);
  AwaitPost(1620);
  ASSERT_THAT(results_.Get(1620), ElementsAre(""));
  // A body of exactly the cap is accepted and written whole.
  EXPECT_EQ(fs::file_size(target), 100000u);
  results_.Remove(1620);
  AsyncHttpGetToFile(server.Url("/endless"), 1621, target, window_.handle(), options);
  AwaitPost(1621);
  EXPECT_THAT(results_.Get(1621), IsEmpty());
  // The oversized download is dropped at the cap, and the 100000-byte file from /fits stays in
  // place.
  EXPECT_EQ(fs::file_size(target), 100000u) << "the target is as it was";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1) << "temporary file left";
  EXPECT_EQ(CountLogLines('E', error_line), errors_before + 1);
}

TEST(RemoveUnfinishedDownloads, TakesOnlyWhatADownloadLeftBesideItsTarget) {
  ScratchDir dir;
  const std::string target = (dir.path() / "config.xml").string();
  for (const char* name : {"config.xml", "config.xml.a1B2c3", "config.xml.Zz9999"}) dir.Write(name, "x");
  // Only the target's name followed by a dot and exactly six letters or digits is removed. The
  // kept names differ by suffix, by a seventh character, by base name, or by a '-' among the six.
  const std::vector<std::string> kept = {"config.xml", "config.xml.bak", "config.xml.a1B2c3d", "other.xml.a1B2c3",
                                         "config.xml.a1-2c3"};
  for (const std::string& name : kept) dir.Write(name, "x");
  RemoveUnfinishedDownloads(target);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  EXPECT_THAT(left, ::testing::UnorderedElementsAreArray(kept));
  // A target whose folder does not exist is handled without error.
  RemoveUnfinishedDownloads((dir.path() / "absent" / "zel.zip").string());  // a missing folder is no error
}

TEST_F(HttpClientTest, DownloadIntoAMissingFolderFails) {
  ScratchDir dir;
  const std::string target = (dir.path() / "absent" / "config.xml").string();
  StubServer server([](const std::string&) { return Reply{Ok("<config/>")}; });
  const std::string error_line = "cannot write " + target + ": No such file or directory";
  const std::size_t errors_before = CountLogLines('E', error_line);
  AsyncHttpGetToFile(server.Url("/reg.php"), 1610, target, window_.handle(), options_);
  AwaitPost(1610);
  EXPECT_THAT(results_.Get(1610), IsEmpty());
  // The download creates no folders: a missing parent fails, and the log gives the system's error
  // text.
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));
  EXPECT_EQ(CountLogLines('E', error_line), errors_before + 1);
}

TEST_F(HttpClientTest, ServerThatNeverAnswersHitsTheInactivityLimit) {
  const HttpOptions options = WithInactivity(200ms);
  const std::string error_line = "Request timed out: nothing moved for 200 ms";
  struct Case {
    std::string sent_before_stall;
  };
  // The stall comes before the status line, inside the headers, in a body read until close, or
  // short of a Content-Length. Every case ends with the same timeout message naming the limit in
  // milliseconds.
  const Case cases[] = {
      {""},
      {"HTTP/1.0 200 OK\r\n"},
      {"HTTP/1.0 200 OK\r\n\r\npart of the bo"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\npart of the bo"},
  };
  std::uint32_t id = 1700;
  for (const Case& c : cases) {
    StubServer server([&](const std::string&) { return Reply{c.sent_before_stall, 0, false}; });
    const std::size_t errors_before = CountLogLines('E', error_line);
    AsyncHttpGet(server.Url("/stall"), ++id, window_.handle(), options);
    AwaitPost(id);
    EXPECT_THAT(results_.Get(id), IsEmpty()) << c.sent_before_stall;
    EXPECT_EQ(CountLogLines('E', error_line), errors_before + 1) << c.sent_before_stall;
  }
}

TEST_F(HttpClientTest, SlowButSteadyBodyIsNotCutOff) {
  // Every piece restarts the limit, so a download that takes four times the limit in all, and
  // never a tenth of it between two pieces, completes.
  HttpOptions options = WithInactivity(500ms);
  constexpr std::size_t kPieces = 40;
  // 40 × 64 × 1024 = 2621440 bytes in all, and the in-memory cap is set to exactly that.
  options.limits.max_body_in_memory = kPieces * 64 * 1024;
  // Reply's fourth field paces the extra bytes; at 50 ms a step, against a 500 ms limit, the gaps
  // stay at a tenth of the limit.
  StubServer server([](const std::string&) { return Reply{Ok(""), kPieces * 64 * 1024, true, 50ms}; });
  AsyncHttpGet(server.Url("/steady"), 1710, window_.handle(), options);
  AwaitPost(1710);
  auto result = results_.Get(1710);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].size(), kPieces * 64 * 1024);
}

TEST_F(HttpClientTest, PacedUploadIsNotCutOff) {
  // The server takes the body in pieces: each gap a twenty-fifth of the limit, all of them
  // together several times the limit, most of it after the client's last write.
  const HttpOptions options = WithInactivity(500ms);
  // 16 MiB taken in 128 KiB pieces is 128 pieces. At 20 ms each that is about 2560 ms, roughly
  // five times the 500 ms limit, with each gap 1/25 of it.
  StubServer server([](const std::string&) { return Reply{Ok("stored")}; }, StubServer::Pace{128 * 1024, 20ms});
  const std::string body = "log=" + std::string(16 * 1024 * 1024, 'u');
  AsyncHttpPost(server.Url("/upload"), body, 1720, window_.handle(), options);
  AwaitPost(1720);
  EXPECT_THAT(results_.Get(1720), ElementsAre("stored"));
  auto requests = server.FinishedRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].ends_with("\r\n\r\n" + body));
}

TEST_F(HttpClientTest, StatusLineAndBlankLineMayArriveInSeparateSegments) {
  struct Case {
    std::vector<std::string> segments;  // each sent once the client has read the one before
  };
  const Case cases[] = {
      {{"HTTP/1.0 200 OK\r\n", "\r\n<root/>"}},
      {{"HTTP/1.0 200 OK\r\n\r", "\n<root/>"}},
      {{"HTTP/1.0 200 OK\r\n", "\r\n", "<root/>"}},
      {{"HTTP/1.0 200 OK\r\nServer: s\r\n", "\r\n<root/>"}},
      {{"HTTP/1.0 20", "0 OK\r", "\n\r\n<ro", "ot/>"}},
  };
  std::uint32_t id = 1730;
  for (const Case& c : cases) {
    StubServer server([&](const std::string&) {
      // The first segment is sent as the reply. Reply's fifth field holds the rest, which follow
      // one at a time. The last case even splits the status code into "20" and "0".
      return Reply{c.segments.front(), 0, true, 0ms, {c.segments.begin() + 1, c.segments.end()}};
    });
    AsyncHttpGet(server.Url("/split"), ++id, window_.handle(), options_);
    AwaitPost(id);
    EXPECT_THAT(results_.Get(id), ElementsAre("<root/>")) << ::testing::PrintToString(c.segments);
  }
}

TEST_F(HttpClientTest, ContentLengthEndsTheBodyOnAConnectionKeptOpen) {
  struct Case {
    std::string answer;
    std::string stored;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok", "ok"},
      {"HTTP/1.1 200 OK\r\ncontent-length: 0\r\n\r\n", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n<a/>\nHTTP/1.1 200 OK\r\n", "<a/>\n"},  // what follows is not ours
  };
  std::uint32_t id = 1740;
  for (const Case& c : cases) {
    // Held open for good, and an inactivity limit far beyond the wait: only the length can
    // end these requests in time.
    StubServer server([&](const std::string&) { return Reply{c.answer, 0, false}; });
    // A POST, so the connection asks for Keep-Alive, and the server never closes it.
    AsyncHttpPost(server.Url("/dad-ozo/account_update.php?uid=U1"), "flag=manupdate", ++id, window_.handle(), options_);
    AwaitPost(id);
    EXPECT_THAT(results_.Get(id), ElementsAre(c.stored)) << c.answer;
  }
  // A download as well: the file is complete and in place while the server still holds on.
  ScratchDir dir;
  const std::string target = dir.Write("zel.zip", "old");
  StubServer server([](const std::string&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\npackage", 0, false};
  });
  AsyncHttpGetToFile(server.Url("/zel.zip"), ++id, target, window_.handle(), options_);
  AwaitPost(id);
  EXPECT_THAT(results_.Get(id), ElementsAre(""));
  EXPECT_EQ(ReadFile(target), "package");
}

TEST_F(HttpClientTest, UrlWithABlankOrControlCharacterIsRefusedBeforeAnyConnection) {
  enum class Kind { kGet, kGetToFile, kPost };
  struct Case {
    std::string path;
    std::string shown;
  };
  const Case cases[] = {
      {"/a\r\nX-Injected: 1", "/a\\x0d\\x0aX-Injected:\\x201"},
      {"/a?b=1\r\n\r\nGET /other HTTP/1.0", "/a?b=1\\x0d\\x0a\\x0d\\x0aGET\\x20/other\\x20HTTP/1.0"},
      {"/a\nb", "/a\\x0ab"},
      {"/a b", "/a\\x20b"},
      {"/a\x7f", "/a\\x7f"},
      {std::string("/a\0b", 4), "/a\\x00b"},
  };
  ScratchDir dir;
  const std::string target = dir.Write("config.xml", "kept");
  StubServer server([](const std::string&) { return Reply{Ok("must not be asked")}; });
  std::uint32_t id = 1750;
  for (Kind kind : {Kind::kGet, Kind::kGetToFile, Kind::kPost}) {
    for (const Case& c : cases) {
      const std::string url = server.Url(c.path);
      const std::string error_line =
          "Refused URL with a blank or control character: " + server.Url("") + c.shown;
      const std::size_t errors_before = CountLogLines('E', error_line);
      switch (kind) {
        case Kind::kGet: AsyncHttpGet(url, ++id, window_.handle(), options_); break;
        case Kind::kGetToFile: AsyncHttpGetToFile(url, ++id, target, window_.handle(), options_); break;
        case Kind::kPost: AsyncHttpPost(url, "flag=manupdate", ++id, window_.handle(), options_); break;
      }
      AwaitPost(id);
      EXPECT_THAT(results_.Get(id), IsEmpty()) << id;
      EXPECT_EQ(CountLogLines('E', error_line), errors_before + 1) << id;
    }
  }
  // No request of any kind reached the server: the URL is refused before any connect.
  EXPECT_EQ(server.Accepted(), 0u);
  EXPECT_EQ(ReadFile(target), "kept");
}

// A listener on 127.0.0.2 whose accept queue is full: the kernel drops every further SYN, so a
// connect to it neither succeeds nor fails until the client gives up.
class HangingListener {
 public:
  explicit HangingListener(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(0x7F000002);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // ready_ is true only if every step succeeded. The test asserts it, so a setup failure cannot
    // pass itself off as a hang.
    ready_ = listener_ >= 0 && filler_ >= 0 &&
             ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(listener_, 0) == 0 &&
             ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~HangingListener() {
    ::close(filler_);
    ::close(listener_);
  }
  HangingListener(const HangingListener&) = delete;
  HangingListener& operator=(const HangingListener&) = delete;

  bool ready() const { return ready_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  bool ready_ = false;
};

TEST_F(HttpClientTest, EachAddressGetsAConnectAttemptWithALimitOfItsOwn) {
  // 127.0.0.1 answers, 127.0.0.2 hangs in connect, 127.0.0.3 refuses; all on one port.
  StubServer server([](const std::string&) { return Reply{Ok("answer")}; });
  HangingListener hanging(std::stoi(server.port()));
  ASSERT_TRUE(hanging.ready());
  struct Case {
    std::vector<std::string> addresses;
    std::string error_line;  // empty: the request succeeds
  };
  // Addresses are tried in order, and each one that hangs costs its own 300 ms before the next is
  // tried. When every address fails, the error logged is the last address's.
  const Case cases[] = {
      {{"127.0.0.2", "127.0.0.1"}, ""},
      {{"127.0.0.3", "127.0.0.1"}, ""},
      {{"127.0.0.2", "127.0.0.3", "127.0.0.2", "127.0.0.1"}, ""},
      {{"127.0.0.2"}, "Request timed out: nothing moved for 300 ms"},
      {{"127.0.0.2", "127.0.0.3"}, "Connection refused"},  // the last address's error
      {{"127.0.0.3", "127.0.0.2"}, "Request timed out: nothing moved for 300 ms"},
  };
  std::uint32_t id = 1760;
  for (const Case& c : cases) {
    HttpOptions options = WithInactivity(300ms);
    options.addresses = c.addresses;
    const std::size_t errors_before = c.error_line.empty() ? 0 : CountLogLines('E', c.error_line);
    AsyncHttpGet(server.Url("/version"), ++id, window_.handle(), options);
    AwaitPost(id);
    const std::string shown = ::testing::PrintToString(c.addresses);
    if (c.error_line.empty()) {
      EXPECT_THAT(results_.Get(id), ElementsAre("answer")) << shown;
    } else {
      EXPECT_THAT(results_.Get(id), IsEmpty()) << shown;
      EXPECT_EQ(CountLogLines('E', c.error_line), errors_before + 1) << shown;
    }
  }
}

TEST_F(HttpClientTest, SocketIsCloseOnExec) {
  std::atomic<int> port{0};
  std::vector<int> descriptor_flags;  // of the client's sockets while the server answers
  StubServer server([&](const std::string&) {
    // Runs on the server's thread while the client waits for the answer, so the client's socket is
    // open and connected at that moment. This is also why port is atomic.
    for (int fd : testing_support::SocketsConnectedTo(port)) descriptor_flags.push_back(::fcntl(fd, F_GETFD));
    return Reply{Ok("x")};
  });
  // Set after the server starts, and before any request, because the port is known only then.
  port = std::stoi(server.port());
  AsyncHttpGet(server.Url("/x"), 1770, window_.handle(), options_);
  AwaitPost(1770);
  ASSERT_THAT(results_.Get(1770), ElementsAre("x"));
  ASSERT_EQ(descriptor_flags.size(), 1u);
  EXPECT_NE(descriptor_flags[0] & FD_CLOEXEC, 0);
}

TEST_F(HttpClientTest, BodyInMemoryIsCapped) {
  HttpOptions options = options_;
  options.limits.max_body_in_memory = 100000;
  const std::string error_line = "Response body larger than 100000 bytes";
  const std::size_t errors_before = CountLogLines('E', error_line);
  StubServer server([](const std::string& request) {
    // 100000 bytes fits the cap exactly; one byte more fails.
    return Reply{Ok(""), request.starts_with("GET /fits") ? 100000u : 100001u};
  });
  AsyncHttpGet(server.Url("/fits"), 1801, window_.handle(), options);
  AsyncHttpGet(server.Url("/too-big"), 1802, window_.handle(), options);
  AwaitPost(1801);
  AwaitPost(1802);
  ASSERT_EQ(results_.Get(1801).size(), 1u);
  EXPECT_EQ(results_.Get(1801)[0].size(), 100000u);
  EXPECT_THAT(results_.Get(1802), IsEmpty());
  EXPECT_EQ(CountLogLines('E', error_line), errors_before + 1);
  results_.Remove(1801);
}

TEST_F(HttpClientTest, PostToAWindowThatIsGoneIsHarmless) {
  StubServer server([](const std::string&) { return Reply{Ok("late")}; });
  {
    RecordingWindow short_lived(loop_);
    // The window is destroyed right after the request starts, while the request is still in
    // flight.
    AsyncHttpGet(server.Url("/late"), 1900, short_lived.handle(), options_);
  }
  ASSERT_EQ(server.FinishedRequests(1).size(), 1u);
  // The result is stored without running the loop, so polling in real time, for up to about 5 s,
  // is enough to see it.
  for (int i = 0; i < 500 && results_.Get(1900).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_THAT(results_.Get(1900), ElementsAre("late"));
  loop_.DrainPosted();
  // Draining delivers whatever was posted; the surviving window_ gets nothing for 1900.
  EXPECT_EQ(window_.CountOf(1900), 0u);
  results_.Remove(1900);
}

}  // namespace
}  // namespace network

#include "network/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "network/http_result_list.h"
#include "support/own_log.h"
#include "support/recording_window.h"
#include "support/scratch_dir.h"
#include "support/stub_server.h"
#include "support/virtual_loop.h"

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

TEST(BuildRequest, GetAsTheServerExpectsIt) {
  const std::string tail = "Accept: */*\r\nUser-Agent: zel1.0\r\nConnection: close\r\n\r\n";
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
  EXPECT_EQ(BuildRequest(url, true, "log=a b&c=\xE4\xBC\x98"),
            head + "Content-Length: 13\r\n\r\nlog=a b&c=\xE4\xBC\x98");
  EXPECT_EQ(BuildRequest(url, true, ""), head + "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(BuildRequest(util::ParseUrl("http://h/p"), true, "x"),
            "POST /p HTTP/1.0\r\nUser-Agent: zel1.0\r\nAccept: */*\r\nHost: h\r\nConnection: Keep-Alive\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1\r\n\r\nx");
}

class HttpClientTest : public ::testing::Test {
 protected:
  // Waits until `id` has been posted `count` times in all; every post carries (0, 0).
  void AwaitPost(std::uint32_t id, std::size_t count = 1) {
    ASSERT_TRUE(loop_.RunUntil([&] { return window_.CountOf(id) >= count; })) << "message " << id << " never came";
    for (const loop::Message& message : window_.messages) {
      EXPECT_EQ(message.w, 0u);
      EXPECT_EQ(message.l, 0);
    }
  }

  testing_support::VirtualLoop loop_;
  RecordingWindow window_{loop_};
};

TEST_F(HttpClientTest, GetSendsExactlyTheRequestAndStoresTheBodyReadToClose) {
  StubServer server([](const std::string&) { return Reply{Ok("<tasklist>\r\n\x01\xFF</tasklist>")}; });
  const std::string url = server.Url("/dad-ozo/task.php?t=simple&v=1:2");
  AsyncHttpGet(url, 1125, window_.handle());
  AwaitPost(1125);
  EXPECT_THAT(GetHttpResult(1125), ElementsAre("<tasklist>\r\n\x01\xFF</tasklist>"));
  EXPECT_THAT(server.FinishedRequests(1),
              ElementsAre("GET /dad-ozo/task.php?t=simple&v=1:2 HTTP/1.0\r\nHost: 127.0.0.1:" + server.port() +
                          "\r\nAccept: */*\r\nUser-Agent: zel1.0\r\nConnection: close\r\n\r\n"));
  std::string log = ReadOwnLog();
  EXPECT_THAT(log, HasSubstr("] GET 127.0.0.1:" + server.port() + "/dad-ozo/task.php?t=simple&v=1:2 ["));
  EXPECT_THAT(log, HasSubstr("] http response from URL:" + url + " \n<tasklist>\r\n\x01\xEF\xBF\xBD</tasklist> ["));
  RemoveHttpResults(1125);
}

TEST_F(HttpClientTest, PostWithAnEmptyBodySendsNothingAfterTheBlankLine) {
  StubServer server([](const std::string&) { return Reply{Ok("ok")}; });
  AsyncHttpPost(server.Url("/dad-ozo/upload.php?k=1"), "", 1126, window_.handle());
  AwaitPost(1126);
  EXPECT_THAT(server.FinishedRequests(1),
              ElementsAre("POST /dad-ozo/upload.php?k=1 HTTP/1.0\r\nUser-Agent: zel1.0\r\nAccept: */*\r\n"
                          "Host: 127.0.0.1:" + server.port() +
                          "\r\nConnection: Keep-Alive\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: 0\r\n\r\n"));
  EXPECT_THAT(GetHttpResult(1126), ElementsAre("ok"));
  RemoveHttpResults(1126);
}

TEST_F(HttpClientTest, PostBodyArrivesByteForByte) {
  StubServer server([](const std::string&) { return Reply{Ok("")}; });
  const std::string body = "log=" + std::string(100000, 'r') + "&x=\xE4\xBC\x98";
  AsyncHttpPost(server.Url("/u?k=1"), body, 1137, window_.handle());
  AwaitPost(1137);
  auto requests = server.FinishedRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].ends_with("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  EXPECT_THAT(ReadOwnLog(), HasSubstr("] POST 127.0.0.1:" + server.port() + "/u?k=1\n" + body + " ["));
  RemoveHttpResults(1137);
}

TEST_F(HttpClientTest, EmptyBodyIsStoredAsOneEmptyText) {
  StubServer server([](const std::string&) { return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}; });
  AsyncHttpGet(server.Url("/empty"), 1130, window_.handle());
  AwaitPost(1130);
  EXPECT_THAT(GetHttpResult(1130), ElementsAre(""));
  RemoveHttpResults(1130);
  EXPECT_THAT(GetHttpResult(1130), IsEmpty());
}

TEST_F(HttpClientTest, StatusLineWithoutHeadersStillReadsTheBody) {
  StubServer server([](const std::string&) { return Reply{"HTTP/1.0 200 OK\r\n\r\n<root/>"}; });
  AsyncHttpGet(server.Url("/bare"), 1131, window_.handle());
  AwaitPost(1131);
  EXPECT_THAT(GetHttpResult(1131), ElementsAre("<root/>"));
  RemoveHttpResults(1131);
}

TEST_F(HttpClientTest, FailuresAreLoggedStoreNothingAndStillPost) {
  struct Case {
    std::string answer;
    std::string error_line;
  };
  const Case cases[] = {
      {"HTTP/1.0 404 Not Found\r\n\r\nmissing", "Response returned with status code 404"},
      {"HTTP/1.0 204 No Content\r\n\r\n", "Response returned with status code 204"},
      {"HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n", "Response returned with status code 302"},
      {"SSH-2.0-OpenSSH_9.2\r\n", "Invalid http response"},
      {"HTTP/1.0 OK\r\n\r\n", "Invalid http response"},
      {"", "End of file"},                                   // closed before the status line
      {"HTTP/1.0 200 OK\r\nServer: cut", "End of file"},    // closed inside the headers
  };
  std::uint32_t id = 1200;
  for (const Case& c : cases) {
    StubServer server([&](const std::string&) { return Reply{c.answer}; });
    AsyncHttpGet(server.Url("/fail"), ++id, window_.handle());
    AwaitPost(id);
    EXPECT_THAT(GetHttpResult(id), IsEmpty()) << c.answer;
    EXPECT_THAT(ReadOwnLog(), HasSubstr("] " + c.error_line + " [")) << c.answer;
  }
}

TEST_F(HttpClientTest, RefusedConnectionAndUnknownServiceFail) {
  std::string refused_url;
  {
    StubServer closed([](const std::string&) { return Reply{}; });
    refused_url = closed.Url("/nobody");
  }
  AsyncHttpGet(refused_url, 1301, window_.handle());
  AsyncHttpGet("http://127.0.0.1:abc/not-a-port", 1302, window_.handle());
  AwaitPost(1301);
  AwaitPost(1302);
  EXPECT_THAT(GetHttpResult(1301), IsEmpty());
  EXPECT_THAT(GetHttpResult(1302), IsEmpty());
  EXPECT_THAT(ReadOwnLog(), HasSubstr("] Connection refused ["));
}

TEST_F(HttpClientTest, SameUrlTwiceKeepsOneEntryTheLaterOne) {
  int served = 0;
  StubServer server([&](const std::string&) { return Reply{Ok("answer " + std::to_string(++served))}; });
  const std::string url = server.Url("/version?c=U1");
  AsyncHttpGet(url, 1401, window_.handle());
  AwaitPost(1401);
  AsyncHttpGet(url, 1402, window_.handle());
  AwaitPost(1402);
  EXPECT_THAT(GetHttpResult(1401), IsEmpty());
  EXPECT_THAT(GetHttpResult(1402), ElementsAre("answer 2"));
  RemoveHttpResults(1402);
}

TEST_F(HttpClientTest, OneIdForTwoUrlsReadsTheOlderUntilRemoved) {
  StubServer server([](const std::string& request) {
    return Reply{Ok(request.starts_with("GET /first") ? "older" : "newer")};
  });
  AsyncHttpGet(server.Url("/first"), 1410, window_.handle());
  AwaitPost(1410);
  AsyncHttpGet(server.Url("/second"), 1410, window_.handle());
  AwaitPost(1410, 2);
  EXPECT_THAT(GetHttpResult(1410), ElementsAre("older"));
  // A later success for the first URL overwrites it where it stands, ahead of the second.
  AsyncHttpGet(server.Url("/first"), 1410, window_.handle());
  AwaitPost(1410, 3);
  EXPECT_THAT(GetHttpResult(1410), ElementsAre("older"));
  RemoveHttpResults(1410);
  EXPECT_THAT(GetHttpResult(1410), IsEmpty());
}

TEST_F(HttpClientTest, FailureAfterASuccessLeavesTheEarlierBody) {
  bool fail = false;
  StubServer server([&](const std::string&) {
    return Reply{fail ? "HTTP/1.0 500 Internal Server Error\r\n\r\n" : Ok("<account/>")};
  });
  const std::string url = server.Url("/account?v=1");
  AsyncHttpGet(url, 1420, window_.handle());
  AwaitPost(1420);
  fail = true;
  AsyncHttpGet(url, 1420, window_.handle());
  AwaitPost(1420, 2);
  EXPECT_THAT(GetHttpResult(1420), ElementsAre("<account/>"));
  RemoveHttpResults(1420);
}

TEST_F(HttpClientTest, ManyRequestsAtOnceAllArrive) {
  StubServer server([](const std::string& request) {
    return Reply{Ok(request.substr(4, request.find(' ', 4) - 4))};  // echo the path
  });
  constexpr std::uint32_t kFirst = 1500;
  constexpr int kRequests = 24;
  for (int i = 0; i < kRequests; ++i) AsyncHttpGet(server.Url("/n" + std::to_string(i)), kFirst + i, window_.handle());
  ASSERT_TRUE(loop_.RunUntil([&] { return window_.messages.size() == kRequests; }));
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_THAT(GetHttpResult(kFirst + i), ElementsAre("/n" + std::to_string(i)));
    RemoveHttpResults(kFirst + i);
  }
}

TEST_F(HttpClientTest, DownloadReplacesTheTargetOnlyWhenComplete) {
  ScratchDir dir;
  const std::string target = dir.Write("config/config.xml", "old");
  const std::string body(3 * 1024 * 1024 + 7, 'c');
  StubServer server([&](const std::string&) { return Reply{Ok(body)}; });
  AsyncHttpGetToFile(server.Url("/reg.php?uuid=52-54"), 1224, target, window_.handle());
  AwaitPost(1224);
  EXPECT_THAT(GetHttpResult(1224), ElementsAre(""));  // the body went to the file
  EXPECT_EQ(ReadFile(target), body);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::others_read, fs::perms::others_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "config"), fs::directory_iterator{}), 1);
  RemoveHttpResults(1224);
}

TEST_F(HttpClientTest, BrokenOrEmptyDownloadLeavesTheTargetAsItWas) {
  ScratchDir dir;
  const std::string target = dir.Write("zel.zip", "previous package");
  HttpLimits limits;
  limits.inactivity = 300ms;
  struct Case {
    Reply reply;
    bool stored;
  };
  const Case cases[] = {
      {Reply{Ok(std::string(70000, 'z')), 0, false}, false},  // stalls half-way
      {Reply{"HTTP/1.0 500 Internal Server Error\r\n\r\nno", 0, true}, false},
      {Reply{Ok(""), 0, true}, true},  // empty: a success that writes nothing
  };
  std::uint32_t id = 1600;
  for (const Case& c : cases) {
    StubServer server([&](const std::string&) { return c.reply; });
    AsyncHttpGetToFile(server.Url("/zel.zip"), ++id, target, window_.handle(), limits);
    AwaitPost(id);
    EXPECT_EQ(GetHttpResult(id).size(), c.stored ? 1u : 0u) << id;
    EXPECT_EQ(ReadFile(target), "previous package") << id;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1) << "temporary file left";
    RemoveHttpResults(id);
  }
}

TEST_F(HttpClientTest, DownloadIntoAMissingFolderFails) {
  ScratchDir dir;
  const std::string target = (dir.path() / "absent" / "config.xml").string();
  StubServer server([](const std::string&) { return Reply{Ok("<config/>")}; });
  AsyncHttpGetToFile(server.Url("/reg.php"), 1610, target, window_.handle());
  AwaitPost(1610);
  EXPECT_THAT(GetHttpResult(1610), IsEmpty());
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));
  EXPECT_THAT(ReadOwnLog(), HasSubstr("] cannot write " + target + ": No such file or directory ["));
}

TEST_F(HttpClientTest, ServerThatNeverAnswersHitsTheInactivityLimit) {
  HttpLimits limits;
  limits.inactivity = 200ms;
  struct Case {
    std::string sent_before_stall;
  };
  const Case cases[] = {{""}, {"HTTP/1.0 200 OK\r\n"}, {"HTTP/1.0 200 OK\r\n\r\npart of the bo"}};
  std::uint32_t id = 1700;
  for (const Case& c : cases) {
    StubServer server([&](const std::string&) { return Reply{c.sent_before_stall, 0, false}; });
    AsyncHttpGet(server.Url("/stall"), ++id, window_.handle(), limits);
    AwaitPost(id);
    EXPECT_THAT(GetHttpResult(id), IsEmpty()) << c.sent_before_stall;
  }
  EXPECT_THAT(ReadOwnLog(), HasSubstr("] Request timed out: nothing moved for 200 ms ["));
}

TEST_F(HttpClientTest, SlowButSteadyBodyIsNotCutOff) {
  // Every piece restarts the limit, so a long download that keeps moving completes.
  HttpLimits limits;
  limits.inactivity = 2000ms;
  StubServer server([](const std::string&) { return Reply{Ok(""), 8 * 1024 * 1024}; });
  AsyncHttpGet(server.Url("/steady"), 1710, window_.handle(), limits);
  AwaitPost(1710);
  auto result = GetHttpResult(1710);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].size(), 8u * 1024 * 1024);
  RemoveHttpResults(1710);
}

TEST_F(HttpClientTest, BodyInMemoryIsCapped) {
  HttpLimits limits;
  limits.max_body_in_memory = 100000;
  StubServer server([](const std::string& request) {
    return Reply{Ok(""), request.starts_with("GET /fits") ? 100000u : 100001u};
  });
  AsyncHttpGet(server.Url("/fits"), 1801, window_.handle(), limits);
  AsyncHttpGet(server.Url("/too-big"), 1802, window_.handle(), limits);
  AwaitPost(1801);
  AwaitPost(1802);
  ASSERT_EQ(GetHttpResult(1801).size(), 1u);
  EXPECT_EQ(GetHttpResult(1801)[0].size(), 100000u);
  EXPECT_THAT(GetHttpResult(1802), IsEmpty());
  EXPECT_THAT(ReadOwnLog(), HasSubstr("] Response body larger than 100000 bytes ["));
  RemoveHttpResults(1801);
}

TEST_F(HttpClientTest, PostToAWindowThatIsGoneIsHarmless) {
  StubServer server([](const std::string&) { return Reply{Ok("late")}; });
  {
    RecordingWindow short_lived(loop_);
    AsyncHttpGet(server.Url("/late"), 1900, short_lived.handle());
  }
  ASSERT_EQ(server.FinishedRequests(1).size(), 1u);
  for (int i = 0; i < 500 && GetHttpResult(1900).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_THAT(GetHttpResult(1900), ElementsAre("late"));
  loop_.DrainPosted();
  EXPECT_EQ(window_.CountOf(1900), 0u);
  RemoveHttpResults(1900);
}

}  // namespace
}  // namespace network

/*
 * Tests UploadTaskResult, RequestGroupVerdict, UploadAndKeep and ResendSpooled against a stub HTTP
 * server driven by a virtual loop, comparing the exact request bytes they send. The base fixture
 * gathers each HttpAnswer through Record and runs the loop in AwaitAnswers until the expected
 * number has arrived. The derived fixture adds a ResultSpool in a scratch directory, loaded in
 * SetUp. Its SendAgain takes the oldest entry, points it at the current stub and resends it. The
 * spool tests check which server replies remove an entry and that a resend repeats the first
 * request byte for byte.
 */
#include "tasks/upload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "fake_engines.h"
#include "support/recording_window.h"
#include "support/scratch_dir.h"
#include "support/stub_server.h"
#include "support/virtual_loop.h"

namespace tasks {
namespace {

using ::testing::ElementsAre;
using testing_support::Ok;
using testing_support::RecordingWindow;
using testing_support::StubServer;

class UploadTest : public ::testing::Test {
 protected:
  // Records each answer, and waits for `count` of them.
  network::HttpAnswerHandler Record() {
    return [this](network::HttpAnswer answer) { answers_.push_back(std::move(answer)); };
  }
  void AwaitAnswers(std::size_t count) {
    // kSafetyLimit bounds the run, so a lost answer fails the test instead of hanging it. A failed
    // ASSERT here returns only from this helper.
    ASSERT_TRUE(loop_.RunUntil([&] { return answers_.size() == count; }, testing_tasks::kSafetyLimit));
  }

  // Unless a test builds its own stub, every request is answered with an OK reply whose body is
  // "<result/>".
  StubServer server_{[](const std::string&) { return StubServer::Reply{Ok("<result/>")}; }};
  std::vector<network::HttpAnswer> answers_;
  testing_support::VirtualLoop loop_;
  // Declared after loop_ because it is built from loop_, and members are initialised in
  // declaration order.
  RecordingWindow window_{loop_};
};

TEST_F(UploadTest, TheResultGoesAsItIsAfterLogToTheUploadUrlWithTheTestId) {
  // CRLF, '%', '+', spaces and non-ASCII bytes show that the body goes out without any URL
  // encoding.
  const std::string text = "rtt=12&loss=0 \xE4\xBC\x98\r\nline 2 %20+";
  // Two uploads in a row must produce identical requests.
  for (std::size_t n = 1; n <= 2; ++n) {
    UploadTaskResult(server_.Url("/dad-ozo/upload.php?k=1"), "T7", text, window_.handle(), Record());
    AwaitAnswers(n);
  }
  // groupid is appended to the URL's own query with '&'. Content-Length counts the four bytes of
  // the "log=" prefix plus the raw text.
  const std::string request =
      "POST /dad-ozo/upload.php?k=1&groupid=T7 HTTP/1.0\r\nUser-Agent: zel1.0\r\nAccept: */*\r\nHost: 127.0.0.1:" +
      server_.port() +
      "\r\nConnection: Keep-Alive\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(4 + text.size()) + "\r\n\r\nlog=" + text;
  EXPECT_THAT(server_.FinishedRequests(2), ElementsAre(request, request));
}

TEST_F(UploadTest, TheVerdictRequestNamesGroupTestAndListType) {
  // The gid "17", test id "T7" and list type are appended as gid, groupid and type, in that order.
  // Unlike the upload, this request asks for Connection: close.
  RequestGroupVerdict(server_.Url("/dad-ozo/group.php?k=2"), "17", "T7", "download_diy", window_.handle(), Record());
  AwaitAnswers(1);
  EXPECT_THAT(server_.FinishedRequests(1),
              ElementsAre("GET /dad-ozo/group.php?k=2&gid=17&groupid=T7&type=download_diy HTTP/1.0\r\nHost: 127.0.0.1:" +
                          server_.port() + "\r\nAccept: */*\r\nUser-Agent: zel1.0\r\nConnection: close\r\n\r\n"));
  EXPECT_TRUE(answers_[0].ok);
  EXPECT_EQ(answers_[0].body, "<result/>");
}

// The spool beside the upload: what the server's answer does to the entry, and the same bytes
// sent again.
class KeptUploadTest : public UploadTest {
 protected:
  void SetUp() override { spool_->Load(); }
  // Takes the oldest entry and sends it again; waits for the outcome.
  SpoolAttempt SendAgain(const std::string& upload_url) {
    // A test that calls this without a kept entry fails here and gets kGone back.
    std::optional<SpooledResult> entry = spool_->TakeOldest();
    EXPECT_TRUE(entry);
    if (!entry) return SpoolAttempt::kGone;
    entry->url = upload_url;  // where this test's stub listens now
    std::optional<SpoolAttempt> outcome;
    // The callback writes into the local outcome, and RunUntil below spins the loop before this
    // function returns.
    ResendSpooled(*entry, spool_, window_.handle(), [&](SpoolAttempt attempt) { outcome = attempt; });
    EXPECT_TRUE(loop_.RunUntil([&] { return outcome.has_value(); }, testing_tasks::kSafetyLimit));
    // kGone also stands for a run that reached the safety limit with no outcome.
    return outcome.value_or(SpoolAttempt::kGone);
  }

  testing_support::ScratchDir dir_;
  // Initialised after dir_, whose path it uses. It is shared because both UploadAndKeep and
  // ResendSpooled take the spool.
  std::shared_ptr<ResultSpool> spool_ = std::make_shared<ResultSpool>(dir_.path() / "spool");
};

TEST_F(KeptUploadTest, OnlyTheServersOkRemovesTheEntryAndTheSameBytesGoAgain) {
  struct Case {
    std::string what;
    std::string answer;  // the first attempt's
    bool kept;
  };
  // Declares a 10-byte body but sends only two bytes.
  const std::string half = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nok";
  // Only a complete 200 reply, even one with an empty body, removes the entry. A 500, a 429, a
  // truncated body or a reply with no status line keep it.
  const Case cases[] = {
      {"200", Ok("ok"), false},
      {"empty 200", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false},
      {"500", "HTTP/1.0 500 Internal Server Error\r\n\r\n<h1>500</h1>", true},
      {"429", "HTTP/1.0 429 Too Many Requests\r\nContent-Length: 0\r\n\r\n", true},
      {"body cut short", half, true},
      {"no status line", "ok", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> attempt{0};
    StubServer server([&](const std::string&) {
      // Only the first request gets the case's reply. Every later one, i.e. the resend, is stored
      // with OK.
      return StubServer::Reply{attempt++ == 0 ? c.answer : Ok("stored")};
    });
    const std::string text = "rtt=12\r\n&x=%20";
    answers_.clear();
    UploadAndKeep(server.Url("/dad-ozo/upload.php?k=1"), "T7", {"3", "9"}, text, spool_, window_.handle(), Record());
    AwaitAnswers(1);
    // Once the answer has arrived, nothing is left marked as on its way, whatever the reply was.
    EXPECT_EQ(spool_->KeptOf("T7"), c.kept ? 1u : 0u);
    EXPECT_EQ(spool_->OnItsWayOf("T7"), 0u);
    if (!c.kept) continue;
    EXPECT_EQ(spool_->Entries()[0].attempts, 1);
    // The kept entry's URL already carries groupid, so the replacement URL must carry it too for
    // the requests to match.
    EXPECT_EQ(SendAgain(server.Url("/dad-ozo/upload.php?k=1&groupid=T7")), SpoolAttempt::kDelivered);
    EXPECT_EQ(spool_->KeptOf("T7"), 0u);
    const std::vector<std::string> requests = server.FinishedRequests(2);
    ASSERT_EQ(requests.size(), 2u);
    // The resend repeats the first request exactly, including the unencoded body.
    EXPECT_EQ(requests[1], requests[0]);
    EXPECT_THAT(requests[0], ::testing::EndsWith("\r\n\r\nlog=" + text));
  }
}

TEST_F(KeptUploadTest, AServerThatIsDownLeavesTheEntryAndAFailedRetryKeepsItForTheNext) {
  std::string closed;  // a port where nothing listens any more
  {
    // The server is destroyed when the block ends, so the port it held is closed by the time
    // anything is sent.
    StubServer gone([](const std::string&) { return StubServer::Reply{}; });
    closed = gone.Url("/dad-ozo/upload.php?k=1");
  }
  UploadAndKeep(closed, "T8", {"3", "9"}, "rtt=1", spool_, window_.handle(),
                Record());
  AwaitAnswers(1);
  EXPECT_FALSE(answers_[0].ok);
  ASSERT_EQ(spool_->KeptOf("T8"), 1u);
  // A failed retry keeps the entry and raises its attempt count from 1 to 2. It also clears
  // on_its_way, so a later TakeOldest can pick it up again.
  EXPECT_EQ(SendAgain(closed + "&groupid=T8"), SpoolAttempt::kFailed);
  ASSERT_EQ(spool_->Entries().size(), 1u);
  EXPECT_EQ(spool_->Entries()[0].attempts, 2);
  EXPECT_FALSE(spool_->Entries()[0].on_its_way);
}

}  // namespace
}  // namespace tasks

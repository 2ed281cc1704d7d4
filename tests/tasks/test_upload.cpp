#include "tasks/upload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_engines.h"
#include "support/recording_window.h"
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
    ASSERT_TRUE(loop_.RunUntil([&] { return answers_.size() == count; }, testing_tasks::kSafetyLimit));
  }

  StubServer server_{[](const std::string&) { return StubServer::Reply{Ok("<result/>")}; }};
  std::vector<network::HttpAnswer> answers_;
  testing_support::VirtualLoop loop_;
  RecordingWindow window_{loop_};
};

TEST_F(UploadTest, TheResultGoesAsItIsAfterLogToTheUploadUrlWithTheTestId) {
  const std::string text = "rtt=12&loss=0 \xE4\xBC\x98\r\nline 2 %20+";
  for (std::size_t n = 1; n <= 2; ++n) {
    UploadTaskResult(server_.Url("/dad-ozo/upload.php?k=1"), "T7", text, window_.handle(), Record());
    AwaitAnswers(n);
  }
  const std::string request =
      "POST /dad-ozo/upload.php?k=1&groupid=T7 HTTP/1.0\r\nUser-Agent: zel1.0\r\nAccept: */*\r\nHost: 127.0.0.1:" +
      server_.port() +
      "\r\nConnection: Keep-Alive\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(4 + text.size()) + "\r\n\r\nlog=" + text;
  EXPECT_THAT(server_.FinishedRequests(2), ElementsAre(request, request));
}

TEST_F(UploadTest, TheVerdictRequestNamesGroupTestAndListType) {
  RequestGroupVerdict(server_.Url("/dad-ozo/group.php?k=2"), "17", "T7", "download_diy", window_.handle(), Record());
  AwaitAnswers(1);
  EXPECT_THAT(server_.FinishedRequests(1),
              ElementsAre("GET /dad-ozo/group.php?k=2&gid=17&groupid=T7&type=download_diy HTTP/1.0\r\nHost: 127.0.0.1:" +
                          server_.port() + "\r\nAccept: */*\r\nUser-Agent: zel1.0\r\nConnection: close\r\n\r\n"));
  EXPECT_TRUE(answers_[0].ok);
  EXPECT_EQ(answers_[0].body, "<result/>");
}

}  // namespace
}  // namespace tasks

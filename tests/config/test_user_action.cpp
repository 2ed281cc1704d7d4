/*
 * Tests LogUserAction, which builds the log URL from the deployment's web port, the uid, the
 * action and the extra text, records that URL in its own log and sends it as an HTTP/1.0 GET. The
 * window handle it is given receives nothing back.
 */
#include "config/user_action.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/own_log.h"
#include "support/recording_window.h"
#include "support/stub_server.h"
#include "support/virtual_loop.h"

namespace config {
namespace {

using testing_support::StubServer;

TEST(LogUserAction, SendsTheReportAndLogsItsUrl) {
  StubServer server([](const std::string&) { return StubServer::Reply{testing_support::Ok("")}; });
  util::Deployment deployment;
  deployment.web_port = server.port();
  testing_support::VirtualLoop loop;
  testing_support::RecordingWindow window(loop);

  LogUserAction(deployment, "U7F3K2", window.handle(), "click", "&type=hidewindow");

  // The extra text is appended after "&action=click&", so an extra that already starts with '&'
  // gives "&&type=...", and the test expects that exact string.
  const std::string url = "http://127.0.0.1:" + server.port() + "/dad-ozo/log.php?uid=U7F3K2&action=click&&type=hidewindow";
  EXPECT_THAT(testing_support::ReadOwnLog(), ::testing::HasSubstr("] LogUserAction Param:" + url + " [user_action.cpp,"));
  auto requests = server.FinishedRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /dad-ozo/log.php?uid=U7F3K2&action=click&&type=hidewindow HTTP/1.0\r\n"))
      << requests[0];
  // Posted messages are delivered only when drained, so the window is checked afterwards to catch
  // any reply sent to it.
  loop.DrainPosted();
  EXPECT_TRUE(window.messages.empty()) << "an answer nobody reads reached the window";
}

}  // namespace
}  // namespace config

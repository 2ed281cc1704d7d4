/*
 * Unit tests of AdminRoutes that call Handle directly, with no sockets, against a FakeTarget and a
 * Storage kept in a scratch folder. Each test sets connection counts on the fake, sends a request
 * with or without the expected token, and checks the status, the body and the lines the fake
 * recorded.
 */
#include "refserver/admin_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "support/scratch_dir.h"

namespace refserver {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_support::ScratchDir;

// Connections by uid; records every line pushed.
class FakeTarget : public PushTarget {
 public:
  // Records the line once per connection of the uid and returns that count. An unknown uid gets a
  // zero entry through operator[], which ConnectedUids then skips.
  std::size_t Push(const std::string& uid, const std::string& line) override {
    const std::size_t count = connections[uid];
    for (std::size_t i = 0; i < count; ++i) pushed.push_back(uid + " " + line);
    return count;
  }
  // Uids with a zero count are left out and the rest come in the map's sorted order. For example,
  // U1 with 1, U2 with 0 and U3 with 2 give U1 then U3.
  std::vector<std::string> ConnectedUids() const override {
    std::vector<std::string> uids;
    for (const auto& [uid, count] : connections) {
      if (count > 0) uids.push_back(uid);
    }
    return uids;
  }
  std::map<std::string, std::size_t> connections;
  std::vector<std::string> pushed;
};

class AdminRoutesTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order: dir_ exists before storage_ opens its database
  // in it, and storage_ and target_ both exist before routes_ takes them.
  AdminRoutesTest()
      : storage_((dir_.path() / "db").string()), routes_(storage_, target_, "http://127.0.0.1:8123", kToken) {}

  WebResponse Handle(const std::string& method, const std::string& target, const std::string& token = kToken) {
    // The token defaults to the one routes_ was built with, so only the calls that pass another
    // token test the refusal.
    return routes_.Handle({method, target, "", "http://127.0.0.1:9001", "127.0.0.1", token});
  }

  static constexpr const char* kToken = "0123456789abcdef0123";

  ScratchDir dir_;
  Storage storage_;
  FakeTarget target_;
  AdminRoutes routes_;
};

TEST_F(AdminRoutesTest, PushesReachEveryConnectionOfTheUid) {
  target_.connections = {{"U1", 2}, {"U2", 1}};
  // The value is percent-encoded in the query. The expected pushed line holds it decoded once, and
  // the body reports U1's 2 connections.
  const WebResponse sent = Handle("POST", "/push?uid=U1&type=pushtask&value=http%3A%2F%2F127.0.0.1%3A8123%2Fx%3Fa%3D1%26b%3D2");
  EXPECT_EQ(sent.status, 200);
  EXPECT_THAT(sent.body, HasSubstr("2 connection(s) of U1"));
  const std::string line = "{\"type\":\"pushtask\",\"value\":\"http://127.0.0.1:8123/x?a=1&b=2\"}\n";
  // There are two identical entries because U1 has two connections, and U2, though connected,
  // receives nothing.
  EXPECT_THAT(target_.pushed, ElementsAre("U1 " + line, "U1 " + line));
}

TEST_F(AdminRoutesTest, WithoutAValueAPushNamesTheServersOwnPushList) {
  target_.connections = {{"U2", 1}};
  // Per the expected lines below, delaytask gets a value built from the base URL given to
  // AdminRoutes plus the uid, while reconfig gets an empty value.
  EXPECT_EQ(Handle("POST", "/push?uid=U2&type=delaytask").status, 200);
  EXPECT_EQ(Handle("POST", "/push?uid=U2&type=reconfig").status, 200);
  EXPECT_THAT(target_.pushed,
              ElementsAre("U2 {\"type\":\"delaytask\",\"value\":\"http://127.0.0.1:8123/dad-ozo/task.php?t=push&uid=U2\"}\n",
                          "U2 {\"type\":\"reconfig\",\"value\":\"\"}\n"));
}

TEST_F(AdminRoutesTest, AWrongPushSaysWhyAndSendsNothing) {
  target_.connections = {{"U1", 1}};
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"POST", "/push?uid=NOSUCH&type=pushtask", 404, "NOSUCH is not connected"},
      {"POST", "/push?type=pushtask", 400, "needs uid"},
      {"POST", "/push?uid=U1", 400, "pushtask, delaytask or reconfig"},
      {"POST", "/push?uid=U1&type=login", 400, "pushtask, delaytask or reconfig"},
      {"GET", "/push?uid=U1&type=pushtask", 405, "POST"},
      {"GET", "/nothing", 404, "/stored"},
  };
  // Each case checks only the status and a phrase in the body. Afterwards the fake must hold no
  // line, although U1 has a live connection.
  for (const Case& c : cases) {
    const WebResponse answer = Handle(c.method, c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_THAT(answer.body, HasSubstr(c.says)) << c.target;
  }
  EXPECT_THAT(target_.pushed, IsEmpty());
}

TEST_F(AdminRoutesTest, WithoutTheTokenNothingIsShownOrSent) {
  target_.connections = {{"U1", 1}};
  storage_.Register("52-54-00-12-34-56", 10, [] { return std::string("AAAA1111"); });
  const std::string token = kToken;
  // No token, another one, one a character short or long, one differing only in its last character.
  for (const std::string& wrong : {std::string(), std::string("x"), token.substr(0, token.size() - 1), token + "4",
                                   token.substr(0, token.size() - 1) + "4"}) {
    for (const auto& [method, target] : {std::pair{"POST", "/push?uid=U1&type=pushtask"}, {"GET", "/stored"},
                                         {"GET", "/clients"}, {"GET", "/nothing"}}) {
      const WebResponse answer = Handle(method, target, wrong);
      EXPECT_EQ(answer.status, 401) << target << " with \"" << wrong << "\"";
      EXPECT_EQ(answer.body, "the admin endpoint needs its token in the X-Admin-Token header\n");
    }
  }
  EXPECT_THAT(target_.pushed, IsEmpty());
  // The right token still works after the refusals.
  EXPECT_EQ(Handle("GET", "/clients").body, "U1\n");
}

TEST_F(AdminRoutesTest, ClientsListsTheConnectedUids) {
  // With no connections the body is empty, not a blank line.
  EXPECT_EQ(Handle("GET", "/clients").body, "");
  target_.connections = {{"U1", 1}, {"U2", 0}, {"U3", 2}};
  EXPECT_EQ(Handle("GET", "/clients").body, "U1\nU3\n");
}

TEST_F(AdminRoutesTest, StoredShowsEverythingAsJson) {
  storage_.Register("52-54-00-12-34-56", 10, [] { return std::string("AAAA1111"); });
  // The stored result ends with byte 0xff, which is not valid UTF-8.
  storage_.AddUpload({0, "AAAA1111", "RT-1", "ping", "ping", "11", "status=ok\n\xff", 11});
  storage_.SaveVerdict({"T1", "dns", "AAAA1111", "download_diy", 90, "解析1.0毫秒", 12});
  storage_.AddUserAction({"AAAA1111", "click", "uid=AAAA1111&action=click&&type=diytest", 13});
  const WebResponse answer = Handle("GET", "/stored");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, "application/json");
  const nlohmann::json stored = nlohmann::json::parse(answer.body);
  EXPECT_EQ(stored["registrations"][0]["uid"], "AAAA1111");
  EXPECT_EQ(stored["registrations"][0]["hardware_address"], "52-54-00-12-34-56");
  // A registration that was never uninstalled is expected to show null in this field.
  EXPECT_TRUE(stored["registrations"][0]["uninstalled_at"].is_null());
  EXPECT_EQ(stored["uploads"][0]["test_id"], "RT-1");
  EXPECT_EQ(stored["uploads"][0]["result"], "status=ok\n\xEF\xBF\xBD");  // bytes that are no UTF-8 are marked
  EXPECT_EQ(stored["verdicts"][0]["kpi"], "解析1.0毫秒");
  EXPECT_EQ(stored["verdicts"][0]["qoe"], 90);
  EXPECT_EQ(stored["user_actions"][0]["query"], "uid=AAAA1111&action=click&&type=diytest");
}

}  // namespace
}  // namespace refserver

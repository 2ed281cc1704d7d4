// The real client against a hostile path: whoever sits between a student's PC and the campus
// server can change any answer and inject any realtime line. Each scenario runs the program in
// a scratch installation (fake engines, stub servers on 127.0.0.1) and plays one such attack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/scratch_client.h"
#include "support/config_text.h"

namespace testing_app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr const char* kUpload = "POST /dad-ozo/upload.php?k=1&groupid=RT-";

// A list whose one route carries `precmd` and `postcmd` (attribute text, already escaped) and
// whose groups are (type, TID) pairs with a task that writes its result.
std::string ListWithRoute(const std::string& precmd, const std::string& postcmd,
                          const std::vector<std::pair<std::string, std::string>>& groups) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tasks interval=\"3600\">\n<route routeid=\"r1\" precmd=\"" +
                     precmd + "\" postcmd=\"" + postcmd + "\">\n";
  int gid = 0;
  for (const auto& [type, tid] : groups) {
    text += "<taskgroup type=\"" + type + "\" alias=\"a\" result=\"r\" gid=\"" + std::to_string(++gid) +
            "\"><task alias=\"t\" weight=\"1\" TID=\"" + tid + "\" des_url=\"d" + tid + "\" param=\"write\"/></taskgroup>\n";
  }
  return text + "</route>\n</tasks>\n";
}

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(ZelWire, ARouteCommandRunsOnlyFromTheInstallationsRoutesFolder) {
  ScratchClient client;
  const fs::path taken = client.root() / "taken";
  const fs::path noted = client.root() / "noted";
  fs::create_directories(client.root() / "routes");
  const fs::path script = client.root() / "routes" / "note.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << noted.string() << ".tmp' && mv '" << noted.string()
                        << ".tmp' '" << noted.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  client.web.Answer("/dad-ozo/push.php",
                    Answer("200 OK", ListWithRoute("/bin/sh -c &quot;id &gt; " + taken.string() + "&quot;",
                                                   "note.sh &quot;two words&quot; $(id)", {{"ping", "1"}})));
  ASSERT_TRUE(client.StartIdle()) << client.Diagnosis();

  ASSERT_TRUE(client.PushTask("/dad-ozo/push.php"));
  ASSERT_TRUE(Eventually([&] { return fs::exists(noted); })) << client.Diagnosis();
  // The campus's own script ran, with its arguments as they stood; the injected shell did not.
  EXPECT_EQ(testing_support::ReadFile(noted), "two words\n$(id)\n");
  ASSERT_TRUE(Eventually([&] { return client.web.Count(kUpload) == 1; })) << client.Diagnosis();
  EXPECT_FALSE(fs::exists(taken));
  EXPECT_EQ(client.LogCount("] route command refused, only a program of " + (client.root() / "routes").string() +
                            " runs: \"/bin/sh -c \"id > " + taken.string() + "\"\" ["),
            1u)
      << client.Log();
}

TEST(ZelWire, AServerChosenTypeNeverStartsOneOfTheClientsOwnPrograms) {
  ScratchClient client;
  client.install.AddEngine("update");  // a stand-in that leaves marks/started-<tid> if it ever runs
  client.web.Answer("/dad-ozo/push.php", Answer("200 OK", ListWithRoute("", "", {{"update", "u1"}, {"ping", "p1"}})));
  ASSERT_TRUE(client.StartIdle()) << client.Diagnosis();

  ASSERT_TRUE(client.PushTask("/dad-ozo/push.php"));
  ASSERT_TRUE(Eventually([&] { return client.web.Count(kUpload) == 1; })) << client.Diagnosis();
  ASSERT_TRUE(client.AwaitLog("] the pushed test RT-")) << client.Diagnosis();
  EXPECT_FALSE(fs::exists(client.install.Mark("started-u1")));
  EXPECT_TRUE(fs::exists(client.install.Mark("started-p1")));
  EXPECT_EQ(client.LogCount("] task group type \"update\" names no engine: nothing started ["), 1u) << client.Log();
}

// A flood of orders at a server that never answers: one fetch, one thread, however many lines.
TEST(ZelWire, AFloodOfPushedOrdersCostsOneFetch) {
  constexpr int kOrders = 150;
  ScratchClient client;
  client.web.Answer("/dad-ozo/push.php", [](const std::string&) { return testing_support::StubServer::Reply{"", 0, false}; });
  ASSERT_TRUE(client.StartIdle()) << client.Diagnosis();

  std::string flood;
  for (int n = 1; n <= kOrders; ++n) {
    flood += "{\"type\":\"pushtask\",\"value\":\"" + client.web.Url("/dad-ozo/push.php?n=" + std::to_string(n)) + "\"}\n";
  }
  ASSERT_TRUE(client.realtime().Send(client.connection(), flood));
  ASSERT_TRUE(client.AwaitLog("] pushed list " + client.web.Url("/dad-ozo/push.php?n=" + std::to_string(kOrders)) +
                              " replaces "))
      << client.Diagnosis();
  EXPECT_EQ(client.Figures().threads, kIdleThreads + 1) << "the one request thread, no more";
  // The one request may still be on its way when the last order is taken.
  ASSERT_TRUE(Eventually([&] { return client.web.Count("GET /dad-ozo/push.php") >= 1; })) << client.Diagnosis();
  EXPECT_EQ(client.web.Count("GET /dad-ozo/push.php"), 1u);
}

// Everything that names the uid, the only credential the server asks for, is the user's alone.
TEST(ZelWire, TheFilesThatNameTheUidAreTheUsersAlone) {
  ScratchClient client(ScratchClient::Options{.registered = false, .display = ""});
  client.web.Answer("/dad-ozo/reg.php",
                    Answer("200 OK", testing_support::ConfigText("http://127.0.0.1:" + client.web.port(), "U0600")));
  client.web.Answer("/dad-ozo/push.php", Answer("200 OK", ListWithRoute("", "", {{"ping", "1"}})));
  client.Start();
  ASSERT_TRUE(client.LogIn(0) && client.AwaitStartUp()) << client.Diagnosis();
  ASSERT_TRUE(client.PushTask("/dad-ozo/push.php"));
  ASSERT_TRUE(Eventually([&] { return client.web.Count(kUpload) == 1; })) << client.Diagnosis();

  EXPECT_EQ(ModeOf(client.root() / "config/config.xml"), 0600u);
  EXPECT_EQ(ModeOf(client.root() / "bin/uninstall.sh"), 0700u);
  EXPECT_EQ(ModeOf(client.install.ResultFile("ping")), 0600u);
  EXPECT_EQ(ModeOf(client.root() / "bin/logs"), 0700u);
  for (const auto& entry : fs::directory_iterator(client.root() / "bin/logs")) {
    EXPECT_EQ(ModeOf(entry.path()), 0600u) << entry.path();
  }
}

}  // namespace
}  // namespace testing_app

// The real client under server and engine faults. Each scenario runs the program in a scratch
// installation (fake engines, stub servers on 127.0.0.1) and checks afterwards that the client
// still answers (a second start raises it, its one-second timers still run), that its thread
// count is back to an idle client's, and that the stubs received everything that should have
// been uploaded exactly once. Each prints its figures (threads, resident memory).
//
// Some faults take the product's own time (60 s inactivity, 40 s heartbeat deadline, 10 s
// reconnect pause, 120 s engine limit): those scenarios run side by side, each with a client of
// its own, so that together they take as long as the longest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "app/scratch_client.h"
#include "uikit/qt/tray_desktop.h"
#include "util/command_line.h"

namespace testing_app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using testing_support::StubServer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUpload = "POST /dad-ozo/upload.php?k=1&groupid=RT-";
constexpr const char* kTimedOut = "Request timed out: nothing moved for 60000 ms";
constexpr const char* kNothingRuns = "the pushed task list could not be fetched; nothing runs";

// The body of every upload the web stub received, in order.
std::vector<std::string> Uploads(ScratchClient& client) {
  std::vector<std::string> uploads;
  for (const auto& request : client.web.Requests(kUpload)) {
    uploads.push_back(request.text.substr(request.text.find("\r\n\r\n") + 4));
  }
  return uploads;
}

// The body of each upload at its first attempt, in order.
std::vector<std::string> FirstAttempts(ScratchClient& client) {
  std::vector<std::string> first;
  for (const std::string& body : Uploads(client)) {
    if (std::find(first.begin(), first.end(), body) == first.end()) first.push_back(body);
  }
  return first;
}

// `before` is empty where the fault begins with the client's start.
void PrintFigures(const std::string& scenario, const std::optional<ProcessFigures>& before,
                  const ProcessFigures& during, const ProcessFigures& after) {
  std::cout << "[ figures  ] " << scenario << ": threads before "
            << (before ? std::to_string(before->threads) : "(start)") << ", during " << during.threads << ", after "
            << after.threads << "; VmRSS before " << (before ? std::to_string(before->rss_kib) + " kB" : "(start)")
            << ", peak " << after.peak_kib << " kB, after " << after.rss_kib << " kB\n";
}

// What every scenario checks at its end.
void ExpectAlive(ScratchClient& client) {
  EXPECT_TRUE(client.AwaitIdleThreads()) << "threads: " << client.Figures().threads;
  EXPECT_TRUE(client.AnswersASecondStart());
  EXPECT_TRUE(client.WindowTimersTick());
}

StubServer::Reply HoldOpen(const std::string&) { return StubServer::Reply{"", 0, /*close=*/false}; }

// ---------------------------------------------------------------------------------------------
// 1. The web server is down at start.

// The X windows called `name` on `display`.
std::vector<std::string> WindowsNamed(const std::string& display, const std::string& name) {
  std::vector<std::string> windows;
  const std::string command = "DISPLAY=" + display + " xdotool search --name '^" + name + "$' 2>/dev/null";
  if (std::FILE* output = popen(command.c_str(), "r")) {
    char line[64];
    while (std::fgets(line, sizeof line, output) != nullptr) windows.emplace_back(line, std::strcspn(line, "\n"));
    pclose(output);
  }
  return windows;
}

TEST(ZelFaults, WebServerDownAtStartRegistrationRetriesAsksAndNoEndsTheClient) {
  const char* path = std::getenv("PATH");
  if (util::FindProgram("xdotool", "", path != nullptr ? path : "/usr/bin:/bin").empty()) {
    GTEST_SKIP() << "needs xdotool (scripts/setup.sh installs it)";
  }
  std::string why;
  const auto desktop = uikit::qt::testing::TrayDesktop::Start(why);
  if (!desktop) GTEST_SKIP() << why;

  ScratchClient client(ScratchClient::Options{.registered = false, .display = desktop->display()});
  client.web.Stop();
  client.Start();
  // Four registrations, each a dialog whose request finds nobody, then the question.
  std::vector<std::string> question;
  ASSERT_TRUE(Eventually([&] { return !(question = WindowsNamed(desktop->display(), "提示信息")).empty(); }, 60s));
  EXPECT_EQ(client.LogCount("registering: http://127.0.0.1:" + client.web.port() + "/dad-ozo/reg.php?uuid="), 4u);
  // While the question waits, the client still answers.
  EXPECT_TRUE(client.AnswersASecondStart());
  const ProcessFigures during = client.Figures();

  // The question's escape button is its No.
  ASSERT_EQ(std::system(("DISPLAY=" + desktop->display() + " xdotool windowfocus --sync " + question.front() +
                         " key Escape")
                            .c_str()),
            0);
  EXPECT_EQ(client.AwaitExit(), 0);
  EXPECT_THAT(client.Log(), HasSubstr("the client ends"));
  EXPECT_EQ(client.LogCount("registering: "), 4u) << "No means no more attempts";
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(client.root() / "config")) left.push_back(entry.path().filename());
  EXPECT_THAT(left, IsEmpty()) << "no configuration, and no half-written download";
  std::cout << "[ figures  ] web server down at start: threads with the question up " << during.threads
            << "; VmRSS " << during.rss_kib << " kB, peak " << during.peak_kib << " kB; exit status 0\n";
}

// ---------------------------------------------------------------------------------------------
// 2, 5, 6, 8, 9, 10: faults that take the product's own time, side by side.

// 2. The web server accepts and never answers: the inactivity limit ends each request.
void WebServerNeverAnswers() {
  SCOPED_TRACE("web server never answers");
  ScratchClient client;
  client.web.Answer("/dad-ozo/", HoldOpen);
  client.Start();
  ASSERT_TRUE(client.LogIn(0)) << client.Diagnosis();
  // The version and account queries of the start hold a thread each, and so does the list.
  ASSERT_TRUE(client.AwaitStartUp(2));
  const ProcessFigures before = client.Figures();
  ASSERT_TRUE(client.PushTask("/dad-ozo/push.php"));
  ASSERT_TRUE(Eventually([&] { return client.Figures().threads == kIdleThreads + 3; }));
  const ProcessFigures during = client.Figures();

  ASSERT_TRUE(client.AwaitLog(kTimedOut, 3, 90s));
  EXPECT_TRUE(client.AwaitLog(kNothingRuns));
  ExpectAlive(client);
  EXPECT_EQ(client.web.Count("GET /dad-ozo/version.php"), 1u);
  EXPECT_EQ(client.web.Count("GET /dad-ozo/account.php"), 1u);
  EXPECT_EQ(client.web.Count("GET /dad-ozo/push.php"), 1u);
  EXPECT_THAT(Uploads(client), IsEmpty());
  PrintFigures("web server never answers", before, during, client.Figures());
}

// 5. A slow drip, one byte a second for longer than the inactivity limit, still finishes: the
// version answer offers a newer client, whose package is then asked for.
void SlowDrip() {
  SCOPED_TRACE("slow drip");
  ScratchClient client;
  const std::string answer =
      "HTTP/1.0 200 OK\r\n\r\n<root version=\"99\" url=\"" + client.web.Url("/z") + "\"/>";
  client.web.Answer("/dad-ozo/version.php", [answer](const std::string&) {
    StubServer::Reply reply{answer};
    reply.drip = 1s;
    return reply;
  });
  client.web.Answer("GET /z ", Answer("404 Not Found", ""));
  client.Start();
  ASSERT_TRUE(client.LogIn(0)) << client.Diagnosis();
  ASSERT_TRUE(client.AwaitStartUp(1));  // the version query's thread
  const ProcessFigures during = client.Figures();

  ASSERT_GT(answer.size(), 60u);
  ASSERT_TRUE(client.AwaitLog("the update package could not be downloaded", 1, answer.size() * 1s + 30s));
  ExpectAlive(client);
  EXPECT_THAT(client.Log(), Not(HasSubstr("Request timed out")));
  EXPECT_EQ(client.web.Count("GET /dad-ozo/version.php"), 1u);
  EXPECT_EQ(client.web.Count("GET /z "), 1u);
  PrintFigures("slow drip", std::nullopt, during, client.Figures());
}

// 6. The realtime server says nothing after the connect: the deadline ends the connection, and
// a new one follows after the pause.
void RealtimeServerSilent() {
  SCOPED_TRACE("realtime server silent");
  ScratchClient client;
  client.Start();
  auto& realtime = client.realtime();
  ASSERT_TRUE(Eventually([&] { return realtime.Connections() >= 1; })) << client.Diagnosis();
  ASSERT_TRUE(client.AwaitStartUp());
  const ProcessFigures before = client.Figures();

  ASSERT_TRUE(client.AwaitLog("heartbeat timeout.close and try to connect", 1, 60s));
  ASSERT_TRUE(Eventually([&] { return realtime.Connections() >= 2; }));
  const ProcessFigures during = client.Figures();
  ASSERT_TRUE(realtime.ClosedByClientAt(0).has_value());
  // The product's deadline and pause, 10 s less its 20 % spread (less a second for the two
  // sides' clocks to start apart).
  EXPECT_GE(*realtime.ClosedByClientAt(0) - realtime.AcceptedAt(0), 39s);
  EXPECT_GE(realtime.AcceptedAt(1) - *realtime.ClosedByClientAt(0), 7s);
  EXPECT_EQ(realtime.Received(0), "") << "nothing is said before the server asks for the login";
  ASSERT_TRUE(client.LogIn(1));
  EXPECT_THAT(realtime.Lines(1), ElementsAre(HasSubstr("\"type\":\"login\""), "{\"type\":\"heartbeat\"}"));
  ExpectAlive(client);
  PrintFigures("realtime server silent", before, during, client.Figures());
}

// 10. An engine that hangs, ignores the request to end and leaves a child: both are killed at
// the limit, and the next task runs.
void EngineHangs() {
  SCOPED_TRACE("engine hangs");
  ScratchClient client;
  client.web.Answer("/dad-ozo/push.php", Answer("200 OK", TaskList({{"1", "deaf"}, {"2", "write"}})));
  client.Start();
  ASSERT_TRUE(client.LogIn(0)) << client.Diagnosis();
  // At once: the limit is long enough for the start-up to end meanwhile.
  ASSERT_TRUE(client.PushTask("/dad-ozo/push.php"));
  ASSERT_TRUE(client.install.AwaitMark("grandchild-1"));
  const auto started = Clock::now();
  const pid_t session = SessionOf(client.install.PidIn("grandchild-1"));
  // The engine and its child (once the helper that noted the child's pid has gone).
  EXPECT_TRUE(Eventually([&] { return SessionMembers(session).size() == 2; }));
  ASSERT_TRUE(client.AwaitStartUp(1));  // the run's thread
  const ProcessFigures during = client.Figures();

  ASSERT_TRUE(Eventually([&] { return !Uploads(client).empty(); }, 150s));
  EXPECT_GE(Clock::now() - started, 120s);
  // Killed: a moment for the kernel to end them, nothing like the engine's own thousand seconds.
  EXPECT_TRUE(Eventually([&] { return SessionMembers(session).empty(); }));
  EXPECT_THAT(client.Log(), HasSubstr("bin/ping stopped (-2)"));
  ExpectAlive(client);
  EXPECT_THAT(Uploads(client), ElementsAre("log=ping result of 2 for d2"));
  PrintFigures("engine hangs", std::nullopt, during, client.Figures());
}

// 8. One 2 MiB line: the 1 MiB cap ends the connection, and the client reconnects after the
// pause.
void ALineTooLong() {
  SCOPED_TRACE("2 MiB line");
  ScratchClient client;
  ASSERT_TRUE(client.StartIdle()) << client.Diagnosis();
  const ProcessFigures before = client.Figures();
  const std::string line = "{\"type\":\"notice\",\"value\":\"" + std::string(2 * 1024 * 1024, 'a') + "\"}\n";
  client.realtime().Send(0, line);  // the client hangs up in the middle
  ASSERT_TRUE(client.AwaitLog("Realtime line longer than 1048576 bytes"));
  const ProcessFigures during = client.Figures();
  ASSERT_TRUE(client.LogIn(1));
  ExpectAlive(client);
  const ProcessFigures after = client.Figures();
  EXPECT_LT(after.rss_kib - before.rss_kib, 8 * 1024) << "the long line was not kept";
  PrintFigures("2 MiB line", before, during, after);
}

// 9. Both servers restart during a run: the upload the old server took is not sent again, the
// next one reaches the new server, and the channel logs in anew.
void ServersRestartedDuringARun() {
  SCOPED_TRACE("servers restarted during a run");
  ScratchClient client;
  client.web.Answer("/dad-ozo/push.php", Answer("200 OK", TaskList({{"1", "write"}, {"2", "hold"}})));
  client.web.Answer("result of 1 ", HoldOpen);  // taken, never answered: the server goes first
  ASSERT_TRUE(client.StartIdle()) << client.Diagnosis();
  const ProcessFigures before = client.Figures();
  ASSERT_TRUE(client.PushTask("/dad-ozo/push.php"));
  ASSERT_TRUE(client.install.AwaitMark("started-2"));
  ASSERT_TRUE(Eventually([&] { return Uploads(client).size() == 1; }));
  const ProcessFigures during = client.Figures();

  client.web.Stop();
  client.RestartRealtime();
  client.web.Answer("result of 1 ", Answer("200 OK", "ok"));  // the new server answers
  client.web.Listen();
  // The upload the old server took ends without an answer; it waits in the spool and goes to
  // the new server once (the login, or the first pause, sends it).
  ASSERT_TRUE(client.AwaitLog("] End of file [http_client.cpp,"));
  std::ofstream(client.install.Mark("go-2")).close();
  ASSERT_TRUE(Eventually([&] { return Uploads(client).size() >= 2; }));
  ASSERT_TRUE(client.LogIn(0));  // the new realtime server's first connection
  ASSERT_TRUE(Eventually([&] { return fs::is_empty(client.root() / "upload/spool"); }));
  ExpectAlive(client);
  const auto uploads = client.web.Requests(kUpload);
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[0].server, 0);
  EXPECT_THAT(uploads[0].text, HasSubstr("log=ping result of 1 for d1"));
  std::vector<std::string> again;
  for (std::size_t i = 1; i < uploads.size(); ++i) {
    EXPECT_EQ(uploads[i].server, 1);
    again.push_back(uploads[i].text.substr(uploads[i].text.find("\r\n\r\n") + 4));
  }
  EXPECT_THAT(again, UnorderedElementsAre("log=ping result of 1 for d1", "log=ping result of 2 for d2"));
  PrintFigures("servers restarted during a run", before, during, client.Figures());
}

TEST(ZelFaults, FaultsThatTakeTheProductsOwnTimeRunSideBySide) {
  std::vector<std::thread> scenarios;
  for (auto* scenario : {&WebServerNeverAnswers, &SlowDrip, &RealtimeServerSilent, &ALineTooLong,
                         &ServersRestartedDuringARun, &EngineHangs}) {
    scenarios.emplace_back(scenario);
  }
  for (auto& scenario : scenarios) scenario.join();
}

// ---------------------------------------------------------------------------------------------
// 3, 4. Broken answers: to the pushed list's request nothing runs (an earlier list is not run
// again); an upload waits in the spool and goes again once, after the first pause.

TEST(ZelFaults, BrokenAnswersRunNoListAndAnUploadGoesAgainOnce) {
  struct Case {
    std::string name;
    std::function<StubServer::Reply(const std::string& body)> reply;
    std::string failure;  // the log's E line; empty: the exchange succeeds
  };
  auto plain = [](std::string bytes) {
    return [bytes](const std::string&) { return StubServer::Reply{bytes}; };
  };
  auto half = [](bool reset) {
    return [reset](const std::string& body) {
      StubServer::Reply reply{"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                              body.substr(0, body.size() / 2)};
      reply.reset = reset;
      return reply;
    };
  };
  const Case cases[] = {
      {"404", plain("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"), "Response returned with status code 404"},
      {"500", plain("HTTP/1.0 500 Internal Server Error\r\n\r\n<h1>500</h1>"), "Response returned with status code 500"},
      {"empty 200", plain("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"), ""},
      {"no status line",
       [](const std::string& body) {
         return StubServer::Reply{"Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
       },
       "Invalid http response"},
      {"body cut short", half(false), "Connection closed after "},
      {"reset mid-body", half(true), "Connection reset by peer"},
  };
  ScratchClient client;
  client.web.Answer("GET /dad-ozo/push.php?n=0 ", Answer("200 OK", TaskList({{"0", "write"}})));
  ASSERT_TRUE(client.StartIdle()) << client.Diagnosis();
  ASSERT_TRUE(client.PushTask("/dad-ozo/push.php?n=0"));
  ASSERT_TRUE(Eventually([&] { return Uploads(client).size() == 1; }));
  std::vector<std::string> expected = {"log=ping result of 0 for d0"};

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessFigures before = client.Figures();
    // The list's request.
    const std::string list = TaskList({{std::to_string(++n), "write"}});
    const std::string list_path = "/dad-ozo/push.php?n=" + std::to_string(n);
    client.web.Answer("GET " + list_path + " ", [&c, list](const std::string&) { return c.reply(list); });
    const std::size_t failures = c.failure.empty() ? 0 : client.LogCount(c.failure);
    const std::size_t answered = client.LogCount("http response from URL:" + client.web.Url(list_path));
    const std::size_t not_run = client.LogCount(kNothingRuns);
    ASSERT_TRUE(client.PushTask(list_path));
    if (c.failure.empty()) {
      ASSERT_TRUE(client.AwaitLog("http response from URL:" + client.web.Url(list_path), answered + 1));
    } else {
      ASSERT_TRUE(client.AwaitLog(c.failure, failures + 1));
      ASSERT_TRUE(client.AwaitLog(kNothingRuns, not_run + 1));
    }
    // An upload's answer.
    const std::string tid = std::to_string(++n);
    const std::string good_path = "/dad-ozo/push.php?n=" + tid;
    const std::string result = "log=ping result of " + tid + " for d" + tid;
    client.web.Answer("GET " + good_path + " ", Answer("200 OK", TaskList({{tid, "write"}})));
    // The broken answer meets the first attempt only.
    auto attempts = std::make_shared<std::atomic<int>>(0);
    client.web.Answer(result, [&c, attempts](const std::string&) {
      return (*attempts)++ == 0 ? c.reply("ok") : StubServer::Reply{Answer("200 OK", "ok")};
    });
    ASSERT_TRUE(client.PushTask(good_path));
    expected.push_back(result);
    ASSERT_TRUE(Eventually([&] { return FirstAttempts(client).size() >= expected.size(); }));
    const ProcessFigures during = client.Figures();
    if (!c.failure.empty()) {
      EXPECT_TRUE(client.AwaitLog(c.failure, failures + 2));
    }
    ExpectAlive(client);
    EXPECT_THAT(FirstAttempts(client), ::testing::ElementsAreArray(expected));
    PrintFigures(c.name, before, during, client.Figures());
  }
  // Every failed upload goes once more, from the spool, and then nothing waits.
  ASSERT_TRUE(Eventually([&] { return client.LogCount("upload spool: the result of test RT-") == 5; }, 60s));
  ASSERT_TRUE(Eventually([&] { return fs::is_empty(client.root() / "upload/spool"); }));
  const std::vector<std::string> uploads = Uploads(client);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const bool failed = i > 0 && cases[i - 1].failure != "";
    EXPECT_EQ(std::count(uploads.begin(), uploads.end(), expected[i]), failed ? 2 : 1) << expected[i];
  }
}

// ---------------------------------------------------------------------------------------------
// 7. The realtime channel flooded.

TEST(ZelFaults, AFloodOfPushLinesKeepsMemoryBoundedAndTheWindowResponsive) {
  ScratchClient client;
  client.web.Answer("/dad-ozo/push.php", Answer("200 OK", TaskList({{"1", "write"}})));
  client.web.Answer("/dad-ozo/delayed.php", Answer("404 Not Found", ""));
  ASSERT_TRUE(client.StartIdle()) << client.Diagnosis();
  const ProcessFigures before = client.Figures();

  // Lines the window handles and drops, or that only move the delayed fetch. They keep coming
  // until a second start has been answered, so the answer cannot wait for the flood to end; the
  // last line, sent only then, is an order to run a list.
  constexpr int kLines = 100000;
  constexpr int kChunk = 1000;
  std::atomic<bool> answered = false;
  int sent = 0;
  std::thread sender([&] {
    while (sent < kLines || !answered) {
      std::string chunk;
      for (int end = sent + kChunk; sent < end; ++sent) {
        chunk += sent % 2 == 0 ? "{\"type\":\"notice\",\"value\":\"line " + std::to_string(sent) + "\"}\n"
                               : "{\"type\":\"delaytask\",\"value\":\"" +
                                     client.web.Url("/dad-ozo/delayed.php?n=") + std::to_string(sent) + "\"}\n";
      }
      if (!client.realtime().Send(0, chunk)) {
        ADD_FAILURE() << "the channel closed after " << sent << " lines";
        return;
      }
    }
    EXPECT_TRUE(client.realtime().Send(
        0, "{\"type\":\"pushtask\",\"value\":\"" + client.web.Url("/dad-ozo/push.php") + "\"}\n"));
  });
  const bool raised = client.AnswersASecondStart();
  answered = true;
  sender.join();
  EXPECT_TRUE(raised) << "the window did not answer while the lines poured in";
  EXPECT_GE(sent, kLines) << "the channel stopped taking lines";
  ASSERT_TRUE(Eventually([&] { return Uploads(client).size() >= 1; }));
  const ProcessFigures during = client.Figures();
  ExpectAlive(client);
  EXPECT_THAT(Uploads(client), ElementsAre("log=ping result of 1 for d1")) << "the last line was not lost";
  EXPECT_EQ(client.web.Count("GET /dad-ozo/push.php"), 1u);
  const ProcessFigures after = client.Figures();
  EXPECT_LT(after.peak_kib - before.rss_kib, 64 * 1024) << "the flood passed without being held";
  PrintFigures("flood of " + std::to_string(sent + 1) + " push lines", before, during, after);
}

// ---------------------------------------------------------------------------------------------
// 11, 12. Engines that crash or write too much.

TEST(ZelFaults, AnEngineThatCrashesIsReportedAndTheNextTaskRuns) {
  ScratchClient client;
  client.web.Answer("/dad-ozo/push.php", Answer("200 OK", TaskList({{"1", "crash"}, {"2", "write"}})));
  ASSERT_TRUE(client.StartIdle()) << client.Diagnosis();
  const ProcessFigures before = client.Figures();

  ASSERT_TRUE(client.PushTask("/dad-ozo/push.php"));
  ASSERT_TRUE(Eventually([&] { return Uploads(client).size() >= 2; }));
  const ProcessFigures during = client.Figures();
  ExpectAlive(client);
  // A crashed engine counts as finished: what it left is the server's to judge. Uploads run
  // side by side, so they may arrive in either order.
  EXPECT_THAT(Uploads(client), UnorderedElementsAre("log=ping partial result of 1", "log=ping result of 2 for d2"));
  EXPECT_THAT(client.Log(), HasSubstr("ended by signal 11"));
  PrintFigures("engine crashes", before, during, client.Figures());
}

TEST(ZelFaults, AHundredMebibyteResultIsUploadedOnceWithoutFloodingTheLog) {
  constexpr std::size_t kSize = 100 * 1024 * 1024;
  ScratchClient client;
  client.web.Answer("/dad-ozo/push.php",
                    Answer("200 OK", TaskList({{"1", "large " + std::to_string(kSize)}, {"2", "write"}})));
  ASSERT_TRUE(client.StartIdle()) << client.Diagnosis();
  const ProcessFigures before = client.Figures();

  ASSERT_TRUE(client.PushTask("/dad-ozo/push.php"));
  ASSERT_TRUE(Eventually([&] { return Uploads(client).size() >= 2; }, 120s));
  const ProcessFigures during = client.Figures();
  ExpectAlive(client);
  // The two uploads run side by side; the small one may arrive first.
  const std::string large = "log=ping large result of 1 " + std::string(kSize, 'x');
  const auto uploads = Uploads(client);
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(std::count(uploads.begin(), uploads.end(), large), 1) << "the large result, whole, once";
  EXPECT_EQ(std::count(uploads.begin(), uploads.end(), "log=ping result of 2 for d2"), 1);
  EXPECT_LT(client.Log().size(), 1024 * 1024u) << "the log holds no copy of the result";
  const ProcessFigures after = client.Figures();
  EXPECT_LT(after.rss_kib - before.rss_kib, 16 * 1024) << "the result is not kept";
  PrintFigures("100 MiB result file", before, during, after);
}

}  // namespace
}  // namespace testing_app

// The real client when the server does not take its results: an outage through a whole
// automatic test, a kill between the spool entry and the server's answer, a server that answers
// 500 for ever, a damaged entry on disk. Each runs the program in a scratch installation (fake
// engines, stub servers on 127.0.0.1); the stubs record every upload, and the spool is looked at
// on disk. The scenarios run side by side, so that together they take as long as the outage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/scratch_client.h"
#include "tasks/result_spool.h"

namespace testing_app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::StubServer;
namespace fs = std::filesystem;

constexpr const char* kUpload = "POST /dad-ozo/upload.php?k=1&groupid=";
constexpr const char* kFull = "is dropped from the upload spool: the spool is full";

struct Upload {
  int server = 0;
  std::string body;
};

std::vector<Upload> Uploads(ScratchClient& client) {
  std::vector<Upload> uploads;
  for (const auto& request : client.web.Requests(kUpload)) {
    uploads.push_back({request.server, request.text.substr(request.text.find("\r\n\r\n") + 4)});
  }
  return uploads;
}

std::vector<std::string> BodiesFrom(ScratchClient& client, int server) {
  std::vector<std::string> bodies;
  for (const Upload& upload : Uploads(client)) {
    if (upload.server == server) bodies.push_back(upload.body);
  }
  return bodies;
}

fs::path SpoolOf(ScratchClient& client) { return client.root() / "upload" / "spool"; }

std::size_t EntriesIn(const fs::path& folder) {
  std::size_t entries = 0;
  std::error_code error;
  for (const auto& file : fs::directory_iterator(folder, error)) entries += file.path().extension() == ".result";
  return entries;
}

void ExpectAlive(ScratchClient& client) {
  EXPECT_TRUE(client.AwaitIdleThreads()) << "threads: " << client.Figures().threads;
  EXPECT_TRUE(client.AnswersASecondStart());
}

StubServer::Reply HoldOpen(const std::string&) { return StubServer::Reply{"", 0, /*close=*/false}; }

// The web and realtime servers go down once the automatic test's list has arrived and come back
// two minutes later. Every result arrives exactly once, in order, without a restart of the
// client, and the run is judged once the server has them all.
void OutageDuringTheAutomaticTest() {
  SCOPED_TRACE("server down through an automatic test");
  ScratchClient client(ScratchClient::Options{.registered = true, .display = "", .autotask = true});
  client.web.Answer("GET /dad-ozo/task.php?t=advance",
                    Answer("200 OK", TaskList({{"1", "hold"}, {"2", "write"}, {"3", "write"}})));
  ASSERT_TRUE(client.StartIdle()) << client.Diagnosis();
  ASSERT_TRUE(client.install.AwaitMark("started-1", std::chrono::seconds(90))) << "no automatic test";
  client.web.Stop();
  client.RestartRealtime();
  std::ofstream(client.install.Mark("go-1")).close();
  // The run is over, its verdict request failed too: the page counts what waits.
  ASSERT_TRUE(client.AwaitLog("is over with 3 of its results waiting for the server"));
  EXPECT_EQ(EntriesIn(SpoolOf(client)), 3u);
  std::this_thread::sleep_for(std::chrono::minutes(2));

  client.web.Listen();
  client.RestartRealtime();  // the client's next connection is the new server's first
  ASSERT_TRUE(client.LogIn(0));
  ASSERT_TRUE(Eventually([&] { return EntriesIn(SpoolOf(client)) == 0; }));
  EXPECT_THAT(BodiesFrom(client, 0), ::testing::IsEmpty()) << "an upload reached the server before its outage";
  EXPECT_THAT(BodiesFrom(client, 1),
              ElementsAre("log=ping result of 1 for d1", "log=ping result of 2 for d2", "log=ping result of 3 for d3"));
  ASSERT_TRUE(Eventually([&] { return client.web.Count("GET /dad-ozo/group.php?k=1&gid=1&") == 1; }))
      << "the verdict was not asked for again";
  EXPECT_EQ(client.LogCount("every result of test "), 1u);
  ExpectAlive(client);
}

// Killed after its entry was written and its upload sent, before any answer: the next start
// sends the same bytes once more, and then nothing is left.
void KilledBeforeTheAnswer() {
  SCOPED_TRACE("killed before the answer");
  ScratchClient client;
  client.web.Answer("GET /dad-ozo/push.php", Answer("200 OK", TaskList({{"1", "write"}})));
  client.web.Answer("result of 1 ", HoldOpen);  // taken, never answered
  ASSERT_TRUE(client.StartIdle()) << client.Diagnosis();
  ASSERT_TRUE(client.PushTask("/dad-ozo/push.php"));
  ASSERT_TRUE(Eventually([&] { return Uploads(client).size() == 1; }));
  EXPECT_EQ(EntriesIn(SpoolOf(client)), 1u);
  client.process().Stop();  // SIGKILL to the client's process group

  client.web.Answer("result of 1 ", Answer("200 OK", "ok"));
  client.Start();
  ASSERT_TRUE(client.AwaitStartUp()) << client.Diagnosis();
  ASSERT_TRUE(Eventually([&] { return EntriesIn(SpoolOf(client)) == 0; }));
  const std::vector<Upload> uploads = Uploads(client);
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1].body, uploads[0].body);
  EXPECT_EQ(uploads[1].body, "log=ping result of 1 for d1");
  ExpectAlive(client);
}

// A server that answers 500 for ever: the spool stops at 1,000 entries, the oldest going with a
// W line each, one retry goes at a time, and the client's threads and memory stay flat.
void Error500ForEver() {
  SCOPED_TRACE("500 for ever");
  constexpr int kTasks = 1030;
  ScratchClient client;
  std::vector<std::pair<std::string, std::string>> tasks;
  for (int n = 1; n <= kTasks; ++n) tasks.emplace_back(std::to_string(n), "write");
  client.web.Answer("GET /dad-ozo/push.php", Answer("200 OK", TaskList(tasks)));
  client.web.Answer("log=", Answer("500 Internal Server Error", "<h1>500</h1>"));
  ASSERT_TRUE(client.StartIdle()) << client.Diagnosis();
  const ProcessFigures before = client.Figures();
  const auto pushed_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.PushTask("/dad-ozo/push.php"));
  ASSERT_TRUE(client.AwaitLog("has ended", 1, std::chrono::minutes(3)));
  ASSERT_TRUE(Eventually([&] { return Uploads(client).size() >= kTasks; }, std::chrono::minutes(1)));
  ASSERT_TRUE(client.AwaitLog(kFull, kTasks - 1000));
  EXPECT_TRUE(client.AwaitIdleThreads());
  EXPECT_EQ(EntriesIn(SpoolOf(client)), 1000u);
  EXPECT_EQ(client.LogCount(kFull), static_cast<std::size_t>(kTasks - 1000));
  // Retries go one at a time, each after a pause that doubles from 30 s (±20 %): the k-th comes
  // no sooner than 24 s, 72 s, 168 s, 360 s ... after the first failure, so however long the
  // run took, only a few went, not one a task.
  const std::size_t retries = Uploads(client).size() - kTasks;
  const auto elapsed = std::chrono::steady_clock::now() - pushed_at;
  std::size_t most = 0;
  for (auto due = std::chrono::seconds(24), pause = std::chrono::seconds(48); due <= elapsed; due += pause, pause *= 2) {
    ++most;
  }
  EXPECT_LE(retries, most) << "in " << std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() << " s";
  EXPECT_EQ(client.LogCount("upload spool: the result of test RT-"), retries);
  EXPECT_EQ(client.LogCount("the result of test RT-"), kTasks - 1000 + retries) << "a dropped line names its test";
  const ProcessFigures after = client.Figures();
  std::cout << "[ figures  ] 500 for ever: threads before " << before.threads << ", after " << after.threads
            << "; VmRSS before " << before.rss_kib << " kB, peak " << after.peak_kib << " kB, after "
            << after.rss_kib << " kB\n";
  EXPECT_LT(after.rss_kib, before.rss_kib + 16 * 1024) << "the spool's results held in memory";
  ExpectAlive(client);
}

// A damaged entry in the spool at the start is moved aside; the others are sent, oldest first.
void DamagedEntryOnDisk() {
  SCOPED_TRACE("a damaged entry");
  ScratchClient client;
  {
    tasks::ResultSpool earlier(SpoolOf(client));
    earlier.Load();
    for (const char* id : {"T1", "T2", "T3"}) {
      const auto name = earlier.Add({id, "1", "1", client.web.Url(std::string(kUpload).substr(5) + id),
                                     std::string("log=left by ") + id});
      ASSERT_TRUE(name);
      if (std::string(id) == "T2") fs::resize_file(SpoolOf(client) / *name, 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ASSERT_TRUE(client.StartIdle()) << client.Diagnosis();
  ASSERT_TRUE(Eventually([&] { return EntriesIn(SpoolOf(client)) == 0; }));
  EXPECT_THAT(BodiesFrom(client, 0), ElementsAre("log=left by T1", "log=left by T3"));
  EXPECT_EQ(EntriesIn(SpoolOf(client) / "damaged"), 1u);
  EXPECT_EQ(client.LogCount("is damaged (cut or not an entry): moved aside"), 1u);
  ExpectAlive(client);
}

TEST(ZelSpool, NothingMeasuredIsLostWhateverTheServerDoes) {
  std::vector<std::thread> scenarios;
  for (auto* scenario : {&OutageDuringTheAutomaticTest, &KilledBeforeTheAnswer, &Error500ForEver, &DamagedEntryOnDisk}) {
    scenarios.emplace_back(scenario);
  }
  for (auto& scenario : scenarios) scenario.join();
}

}  // namespace
}  // namespace testing_app

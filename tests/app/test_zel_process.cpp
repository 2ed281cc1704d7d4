// The real client program, offscreen, installed into a scratch tree whose deploy.ini points at
// stub servers on 127.0.0.1: its first start registers and does its start-up work, a second
// start raises the first and leaves at once, and a desktop without a tray is no obstacle.
// Nothing another user leaves at the instance socket makes a start leave or hang.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>

#include "support/config_text.h"
#include "support/eventually.h"
#include "support/foreign_listener.h"
#include "support/scratch_dir.h"
#include "support/stub_line_server.h"
#include "support/stub_server.h"
#include "util/child_process.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ConfigText;
using testing_support::Eventually;
using testing_support::ReadFile;
using testing_support::StubServer;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Fixture for one scratch installation of the client. The constructor builds the tree and
// environment. Start() and StartKeepingErrors() run the copied binary. Requested() and Log() read
// what the stub web server recorded and what the client logged.
class ZelProcess : public ::testing::Test {
 protected:
  // Members are built in declaration order, so `lock` and `requests` exist before `web` starts
  // answering. The handler calls web.port() only when a request arrives, which is after
  // construction.
  ZelProcess()
      : web([this](const std::string& request) {
          // Only the request line is kept, up to the first CRLF. A request without one is kept
          // whole, since find gives npos and substr then takes everything.
          const std::string line = request.substr(0, request.find("\r\n"));
          {
            std::lock_guard<std::mutex> guard(lock);
            requests.push_back(line);
          }
          std::string body = "ok";
          // Only the registration request gets a config document, naming this server and the id
          // U7F3K2. Every other request gets "ok", with Content-Length 2.
          if (line.find("/dad-ozo/reg.php") != std::string::npos) body = ConfigText("http://127.0.0.1:" + web.port(), "U7F3K2");
          return StubServer::Reply{"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
        }) {
    root = dir.path();
    fs::create_directories(root / "bin");
    fs::create_directories(root / "run");
    // The runtime folder is owner-only (0700), which the client can see when it places its
    // instance socket there.
    fs::permissions(root / "run", fs::perms::owner_all);
    fs::copy_file(ZEL, root / "bin/zel");
    std::ofstream(root / "bin/deploy.ini") << "web_port = " << web.port() << "\nrealtime_port = " << realtime.port()
                                           << "\ncarrier_resolver = 127.0.0.1\ndefault_destination = 127.0.0.1\n";
    // These variables are set in the test process itself and reach each child through inheritance.
    // They stay set for later tests in the same process, so each fixture sets them again.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    // With neither display variable set, the client sees no desktop, which leads to the "no
    // notification area" log line checked below.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }

  util::ChildProcess Start() {
    std::error_code error;
    util::ChildProcess child = util::ChildProcess::Spawn((root / "bin/zel").string(), {}, error);
    // A spawn failure is only an EXPECT, so the test goes on with whatever child Spawn returned.
    EXPECT_FALSE(error) << error.message();
    return child;
  }

  // Start() with the client's standard error kept in `errors`.
  util::ChildProcess StartKeepingErrors(const fs::path& errors) {
    std::error_code error;
    util::ChildProcess child = util::ChildProcess::Spawn(
        "/bin/sh", {"-c", "exec \"$0\" 2>\"$1\"", (root / "bin/zel").string(), errors.string()}, error);
    EXPECT_FALSE(error) << error.message();
    return child;
  }

  bool Requested(const std::string& part) {
    // The server thread appends to `requests` at the same time, so the search holds the same
    // mutex.
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& line : requests) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // Joins every file under bin/logs in directory order. The result is empty while the client has
  // not made the folder yet.
  std::string Log() {
    std::string text;
    if (!fs::exists(root / "bin/logs")) return text;
    for (const auto& entry : fs::directory_iterator(root / "bin/logs")) text += ReadFile(entry.path());
    return text;
  }

  testing_support::ScratchDir dir;
  fs::path root;
  testing_support::StubLineServer realtime;
  std::mutex lock;
  std::vector<std::string> requests;
  StubServer web;
};

TEST_F(ZelProcess, FirstStartRegistersDoesItsStartUpWorkAndASecondStartRaisesIt) {
  util::ChildProcess first = Start();

  ASSERT_TRUE(Eventually([&] { return Requested("GET /dad-ozo/reg.php?uuid="); }));
  ASSERT_TRUE(Eventually([&] { return fs::exists(root / "bin/uninstall.sh"); }));
  // The client must store exactly the document the registration request returned.
  EXPECT_EQ(ReadFile(root / "config/config.xml"), ConfigText("http://127.0.0.1:" + web.port(), "U7F3K2"));
  EXPECT_EQ(ReadFile(root / "bin/uninstall.sh"),
            "wget -q -O /dev/null \"http://127.0.0.1:" + web.port() +
                "/dad-ozo/reg.php?action=uninstall&uuid=U7F3K2\"");

  ASSERT_TRUE(Eventually([&] { return Requested("GET /dad-ozo/version.php?os=linux HTTP/1.0"); }));
  ASSERT_TRUE(Eventually([&] { return Requested("GET /dad-ozo/account.php?k=1&startup=1&v="); }));
  ASSERT_TRUE(Eventually([&] { return realtime.Connections() >= 1; }));
  // The realtime stub speaks first on connection 0. The client's first reply line must carry its
  // id.
  realtime.Send(0, "{\"type\":\"login\"}\n");
  ASSERT_TRUE(Eventually([&] { return realtime.LineCount(0) >= 1; }));
  EXPECT_THAT(realtime.Lines(0).front(), HasSubstr("U7F3K2"));
  // Offscreen there is no tray: the client says so and carries on.
  ASSERT_TRUE(Eventually([&] { return Log().find("no notification area") != std::string::npos; }));
  EXPECT_TRUE(fs::exists(root / "home/.config/autostart/zel.desktop"));

  const std::string log_before = Log();
  util::ChildProcess second = Start();
  const auto ended = second.Wait(util::ChildProcess::Clock::now() + 30s);
  ASSERT_EQ(ended.outcome, util::WaitOutcome::kExited);
  EXPECT_EQ(ended.exit_code, 0);
  ASSERT_TRUE(Eventually([&] { return Log().find("a second start asked for the window") != std::string::npos; }));
  // A prefix comparison: the log text from before the second start must be unchanged at the start
  // of the log now.
  EXPECT_EQ(Log().substr(0, log_before.size()), log_before) << "the second start wrote nothing of its own";

  // The first still runs and answers.
  EXPECT_EQ(first.Wait(util::ChildProcess::Clock::now()).outcome, util::WaitOutcome::kTimedOut);
  first.Stop();
}

TEST_F(ZelProcess, AStaleSocketIsTakenOver) {
  util::ChildProcess first = Start();
  ASSERT_TRUE(Eventually([&] { return Requested("GET /dad-ozo/version.php"); }));
  // SIGKILL gives the client no chance to remove its socket. Stop() then reaps the child.
  kill(first.pid(), SIGKILL);  // leaves its socket behind
  first.Stop();
  {
    std::lock_guard<std::mutex> guard(lock);
    // Cleared so the following Requested() sees only the new start's requests.
    requests.clear();
  }
  util::ChildProcess again = Start();
  ASSERT_TRUE(Eventually([&] { return Requested("GET /dad-ozo/version.php"); }));
  EXPECT_EQ(again.Wait(util::ChildProcess::Clock::now()).outcome, util::WaitOutcome::kTimedOut);
  again.Stop();
}

TEST_F(ZelProcess, WithoutARuntimeFolderTheSocketIsInAPrivateFolderOfTheUser) {
  unsetenv("XDG_RUNTIME_DIR");
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  const fs::path folder = root / "cache/zel/run";
  util::ChildProcess first = Start();
  ASSERT_TRUE(Eventually([&] { return Requested("GET /dad-ozo/version.php"); }));
  // Without XDG_RUNTIME_DIR the socket goes under XDG_CACHE_HOME/zel/run. That folder must be
  // 0700, and the log must not say the guard was dropped.
  EXPECT_TRUE(fs::is_socket(folder / "zel-none.sock"));
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  EXPECT_EQ(Log().find("single-instance guard"), std::string::npos) << Log();

  util::ChildProcess second = Start();
  const auto ended = second.Wait(util::ChildProcess::Clock::now() + 30s);
  ASSERT_EQ(ended.outcome, util::WaitOutcome::kExited);
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_TRUE(Eventually([&] { return Log().find("a second start asked for the window") != std::string::npos; }));
  first.Stop();
}

// The claim lock of `socket`, taken by another open of the file.
std::shared_ptr<void> HoldLock(const std::string& socket) {
  const int fd = open((socket + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) throw std::runtime_error("cannot hold the lock");
  return std::shared_ptr<void>(nullptr, [fd](void*) { close(fd); });
}

TEST_F(ZelProcess, WhatAnotherUserLeavesAtTheSocketNeitherEndsNorHoldsUpAStart) {
  const std::string socket = (root / "run/zel-none.sock").string();
  struct Hazard {
    std::string name;
    bool needs_root;
    std::string reason;
    // Plants the hazard; the result keeps it in place and checks it afterwards.
    std::function<std::function<void()>()> plant;
  };
  const std::vector<Hazard> hazards = {
      {"a listener of another user", true, "a program of another user listens on the instance socket",
       [&] {
         auto listener = std::make_shared<testing_support::ForeignListener>(socket, testing_support::kNobody);
         // An empty string means the listener was reached but the client sent it nothing.
         return [listener] { EXPECT_EQ(listener->Heard(), std::optional<std::string>("")) << "it heard no show"; };
       }},
      {"a lock held past the limit", false, "another start holds the instance lock",
       [&] {
         auto held = HoldLock(socket);
         // Capturing `held` keeps the lock taken for as long as the client runs.
         return [held] {};
       }},
      {"a lock file of another user", true, "the instance lock file is a link, not a plain file, or another user's",
       [&] {
         std::ofstream(socket + ".lock") << "";
         // chown to another user needs root, hence needs_root on this case.
         EXPECT_EQ(chown((socket + ".lock").c_str(), testing_support::kNobody, testing_support::kNobody), 0);
         return [] {};
       }},
      {"a linked lock file", false, "the instance lock file is a link, not a plain file, or another user's",
       [&] {
         fs::create_symlink(root / "victim", socket + ".lock");
         // root/victim never exists. If the client followed the link, opening the lock file would
         // create it.
         return [this] { EXPECT_FALSE(fs::exists(root / "victim")); };
       }},
  };
  for (const Hazard& hazard : hazards) {
    SCOPED_TRACE(hazard.name);
    // Each case goes to CaseRunsHere with its root flag. When it answers false, the case is
    // skipped.
    if (!testing_support::CaseRunsHere(hazard.name, hazard.needs_root)) continue;
    // Empties the run folder so no socket or lock file carries over from the previous case.
    for (const auto& entry : fs::directory_iterator(root / "run")) fs::remove(entry.path());
    {
      std::lock_guard<std::mutex> guard(lock);
      requests.clear();
    }
    const auto check = hazard.plant();
    // The same message must appear on standard error, prefixed "zel: ", and in the log.
    const std::string said = "running without the single-instance guard: " + socket + ": " + hazard.reason;
    const fs::path errors = root / "errors.txt";

    util::ChildProcess client = StartKeepingErrors(errors);
    // It runs on: its start-up work reaches the server, and it is still there.
    ASSERT_TRUE(Eventually([&] { return Requested("GET /dad-ozo/version.php"); }));
    EXPECT_EQ(client.Wait(util::ChildProcess::Clock::now()).outcome, util::WaitOutcome::kTimedOut);
    EXPECT_THAT(ReadFile(errors), HasSubstr("zel: " + said));
    EXPECT_TRUE(Eventually([&] { return Log().find(said) != std::string::npos; })) << Log();
    client.Stop();
    check();
  }
}

}  // namespace

#pragma once
// The real client program in a scratch installation of its own: bin/ holds a copy of zel and
// the fake engines, bin/deploy.ini points at a web stub and a realtime stub on 127.0.0.1, and
// the program runs with its own runtime, configuration and home folders (never the user's), on
// Qt's offscreen platform unless a display is given. Several can run side by side.
//
// What a test observes is what the program shows the world: the requests the stubs recorded,
// the lines of bin/logs, and /proc (threads, memory, the window thread's reads).

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "support/stub_line_server.h"
#include "support/stub_server.h"
#include "tasks/fake_engines.h"
#include "util/child_process.h"

namespace testing_app {

using namespace std::chrono_literals;

using testing_tasks::kSafetyLimit;

// An idle client runs four threads: the window's, the realtime channel's, the receiver of the
// echo context it keeps for its life (these tests run as root, so its ICMP socket opens) and the
// history's writer.
inline constexpr int kIdleThreads = 4;

using testing_support::Eventually;

// The web server's side: each request gets the reply of the first rule whose part its whole
// text (head and body) holds, else 200 "ok"; every request is recorded whole, with the number
// of the server that received it (0, then 1 once it was stopped and listens again, ...).
class WebStub {
 public:
  using Rule = std::function<testing_support::StubServer::Reply(const std::string& request)>;
  struct Request {
    int server = 0;
    std::string text;
  };

  WebStub();
  ~WebStub();

  std::string port() const { return std::to_string(port_); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + port() + path; }
  // A rule for `part` replaces an earlier one for the same part.
  void Answer(const std::string& part, Rule rule);
  void Answer(const std::string& part, const std::string& reply_bytes);
  // Requests whose text holds `part`, in the order they were read whole.
  std::vector<Request> Requests(const std::string& part = "");
  std::size_t Count(const std::string& part);

  // Stops listening and drops every connection; Listen takes the same port again, as a
  // restarted server would.
  void Stop();
  void Listen();

 private:
  testing_support::StubServer::Reply Serve(const std::string& request);

  std::mutex mutex_;
  std::vector<std::pair<std::string, Rule>> rules_;
  std::vector<Request> requests_;
  int generation_ = 0;
  int port_ = 0;
  std::unique_ptr<testing_support::StubServer> stub_;  // last: its threads use the above
};

// A plain HTTP/1.0 answer: the status line, Content-Length, `body`.
std::string Answer(const std::string& status, const std::string& body);

// A task list of one group of type ping (gid 1) with one task per (TID, param).
std::string TaskList(const std::vector<std::pair<std::string, std::string>>& tasks);

// What a process shows in /proc/<pid>/status; 0 where it cannot be read.
struct ProcessFigures {
  int threads = 0;
  long rss_kib = 0;   // VmRSS
  long peak_kib = 0;  // VmHWM: the highest resident size so far
};
ProcessFigures FiguresOf(pid_t pid);

// The processes of session `sid` that still run (an ended one waiting to be reaped is gone).
std::vector<pid_t> SessionMembers(pid_t sid);
pid_t SessionOf(pid_t pid);

class ScratchClient {
 public:
  struct Options {
    bool registered = true;  // config/config.xml is in place; else the client registers first
    std::string display;     // an X display (":N") instead of the offscreen platform
    bool autotask = false;   // the automatic test runs a minute after the start
  };

  ScratchClient();
  explicit ScratchClient(Options options);
  ~ScratchClient();  // stops the client if it still runs
  ScratchClient(const ScratchClient&) = delete;
  ScratchClient& operator=(const ScratchClient&) = delete;

  testing_tasks::FakeInstall install;  // bin/, upload/, marks/ under the installation root
  WebStub web;

  std::filesystem::path root() const;
  pid_t pid() const { return process_.pid(); }
  util::ChildProcess& process() { return process_; }

  void Start();
  // Waits for the end of the start-up segment tests (one at the first paint, one at the
  // network watch's first tick a second later; they overlap): the client then runs its idle
  // threads and the `busy` ones a scenario holds.
  bool AwaitStartUp(int busy = 0) const;
  // Start, the realtime login, the start-up's end: an idle client.
  bool StartIdle();
  // Waits for the client to end; its exit code, or -1 when it did not end within `limit`.
  int AwaitExit(std::chrono::milliseconds limit = kSafetyLimit);

  // The realtime stub: the current connection is the latest one accepted.
  testing_support::StubLineServer& realtime() { return *realtime_; }
  std::size_t connection() const;
  // Waits for connection `index`, asks it for the login and waits for the answer and the
  // first heartbeat.
  bool LogIn(std::size_t index);
  bool Send(const std::string& line);
  // Asks the client over the realtime channel to fetch and run the list at `path`.
  bool PushTask(const std::string& path);
  // The realtime stub restarted on the same port.
  void RestartRealtime();

  // Everything the client has logged so far, and how often `part` occurs in it.
  std::string Log() const;
  std::size_t LogCount(const std::string& part) const;
  bool AwaitLog(const std::string& part, std::size_t count = 1, std::chrono::milliseconds limit = kSafetyLimit) const;

  ProcessFigures Figures() const { return FiguresOf(pid()); }
  // For a failure's message: whether the client runs, where each of its threads waits, its log.
  std::string Diagnosis();
  // Waits until the client runs kIdleThreads threads.
  bool AwaitIdleThreads(std::chrono::milliseconds limit = kSafetyLimit) const;
  // A second start leaves at once with 0, and the first logs that it was asked for the window.
  bool AnswersASecondStart(std::chrono::milliseconds limit = kSafetyLimit);
  // The window's one-second timers (traffic meter, network watch) read the adapters' counters:
  // the window thread's read calls go up, again and again.
  bool WindowTimersTick() const;

 private:
  util::ChildProcess Spawn() const;

  Options options_;
  std::unique_ptr<testing_support::StubLineServer> realtime_;
  int realtime_port_ = 0;
  util::ChildProcess process_;
};

}  // namespace testing_app

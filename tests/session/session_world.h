#pragma once
// Everything around a client session: the install tree, a web server stub that answers every
// request with 200 and records the request lines, a realtime stub, and the machine's facts
// (network state, adapters, the PC's check, the echo facility), which are the test's to set. The
// segment runs are real runs over a scripted network.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../diag/scripted_probe.h"
#include "session/session_services.h"
#include "support/scratch_dir.h"
#include "support/stub_line_server.h"
#include "support/stub_server.h"

namespace session::testing {

inline constexpr const char* kResolver = "203.0.113.53";
inline constexpr const char* kDestination = "198.51.100.80";
inline constexpr const char* kUid = "U7F3K2";
// An answer that never comes: the connection stays open, silent, until the test ends.
inline constexpr const char* kNoAnswer = "(no answer)";

// Two groups, ping (tasks 1 and 2) and http (task 3).
inline constexpr const char* kTaskList = R"(<?xml version="1.0" encoding="utf-8"?>
<tasks interval="3600">
  <route routeid="r1" precmd="" postcmd="">
    <taskgroup type="ping" alias="网络连通" result="时延" gid="7">
      <task alias="门户" weight="1" TID="1" des_url="127.0.0.1" param=""/>
      <task alias="教务" weight="1" TID="2" des_url="127.0.0.2" param="-c 3"/>
    </taskgroup>
    <taskgroup type="http" alias="网页下载" result="速率" gid="8">
      <task alias="首页" weight="1" TID="3" des_url="http://127.0.0.1/" param=""/>
    </taskgroup>
  </route>
</tasks>
)";

// The server's verdict on group `gid`.
std::string Verdict(const char* gid, const char* qoe, const char* help = "http://127.0.0.1/help");

// A configuration file whose URLs point at `base` ("http://127.0.0.1:port").
std::string ConfigText(const std::string& base, const std::string& uid = kUid, bool autotask = false);

// A network where every point answers well, twenty requests each (a segment run and a trace at
// once): two campus hops, then the carrier; the trace towards kDestination leaves the campus by
// another carrier hop.
diag::ScriptedNetwork GoodNetwork();

class SessionWorld {
 public:
  SessionWorld();
  ~SessionWorld();  // lets held requests go, so the web stub's threads can end

  // The services of a session in this world.
  void Fill(SessionServices& services);
  std::string ConfigPath() const;
  // Writes a configuration whose URLs point at the web stub.
  void WriteConfig(bool autotask = false);
  // Request lines ("GET /path?query HTTP/1.0") the web stub has seen so far.
  std::vector<std::string> Requests();
  // Whole requests, head and body, whose request line holds `part`.
  std::vector<std::string> FullRequests(const std::string& part);
  int Count(const std::string& part);
  // From now on a request whose line holds `part` is answered with `body` (200; a body that
  // starts with "HTTP/" is the whole answer, kNoAnswer none); others get "ok".
  void Answer(const std::string& part, const std::string& body);
  // Requests whose line holds `part` are answered only after Release().
  void Hold(const std::string& part);
  void Release();
  // An engine program for `type` in bin/ that writes `result` (with its arguments appended) to
  // upload/<type>.txt and ends; `script` replaces its body when given.
  void InstallEngine(const std::string& type, const std::string& script = "");
  // The ping and http engines, kTaskList for every list, and verdicts of 90 (group 7) and 69
  // (group 8).
  void ServeTaskList();

  testing_support::ScratchDir dir;

 private:
  // Before the servers, whose threads use them until the servers are gone.
  std::mutex lock_;
  std::vector<std::string> requests_;
  std::vector<std::pair<std::string, std::string>> answers_;
  std::vector<std::string> held_;
  std::condition_variable released_;

 public:
  testing_support::StubLineServer realtime;
  testing_support::StubServer web;
  std::atomic<bool> alive{true};
  std::atomic<bool> connected{true};
  std::atomic<std::uint32_t> traffic{0};  // bytes a second on the main adapter
  std::atomic<bool> gateway{true};        // whether the main adapter has one
  std::atomic<int> host_checks{0};
  // A wired-looking PC with a good Wi-Fi link: score 93, nothing to spoil a run.
  diag::HostFindings host_facts{1, true, "10.0.0.1", "10.0.0.53", 10, 40, 95};
  std::atomic<std::uint64_t> uptime_ms{3600000};
  std::atomic<std::int64_t> wall_time{1'700'000'000};  // unix seconds: the history's clock
  // Where the session keeps its history (services.history_dir).
  std::filesystem::path HistoryDir() const { return dir.path() / "history"; }
  // Every segment run's and trace's echo requests go here (null: services.segment.probe, which a
  // test sets itself); a world never lets a run open real sockets.
  std::shared_ptr<diag::ScriptedProbe> probe = diag::NetworkProbe(kResolver, GoodNetwork());
};

}  // namespace session::testing

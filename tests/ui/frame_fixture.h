#pragma once
// The main window on the headless backend and the virtual clock, with its servers on
// 127.0.0.1: a web server stub that answers every request with 200 and records the request
// lines, and a realtime stub. The machine's facts (network state, adapters, the PC's check, the
// echo facility) are the test's to set; the segment runs are real runs over a scripted network.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../diag/scripted_probe.h"
#include "../uikit/headless_fixture.h"
#include "support/scratch_dir.h"
#include "support/stub_line_server.h"
#include "support/stub_server.h"
#include "ui/ui_frame.h"

namespace ui::testing {

inline constexpr const char* kResolver = "203.0.113.53";
inline constexpr const char* kDestination = "198.51.100.80";
inline constexpr const char* kUid = "U7F3K2";
// An answer that never comes: the connection stays open, silent, until the test ends.
inline constexpr const char* kNoAnswer = "(no answer)";

// A configuration file whose URLs point at `base` ("http://127.0.0.1:port").
std::string ConfigText(const std::string& base, const std::string& uid = kUid, bool autotask = false);

// A network where every point answers well: two campus hops, then the carrier.
diag::ScriptedNetwork GoodNetwork();

// Everything around the window: the install tree, the servers, the machine's facts.
class FrameWorld {
 public:
  FrameWorld();
  ~FrameWorld();  // lets held requests go, so the web stub's threads can end

  // Writes a configuration whose URLs point at the web stub.
  void WriteConfig(bool autotask = false);
  // Request lines ("GET /path?query HTTP/1.0") the web stub has seen so far.
  std::vector<std::string> Requests();
  // Whole requests, head and body, whose request line holds `part`.
  std::vector<std::string> FullRequests(const std::string& part);
  // From now on a request whose line holds `part` is answered with `body` (200; a body that
  // starts with "HTTP/" is the whole answer, kNoAnswer none); others get "ok".
  void Answer(const std::string& part, const std::string& body);
  // Requests whose line holds `part` are answered only after Release().
  void Hold(const std::string& part);
  void Release();
  // An engine program for `type` in bin/ that writes `result` (with its arguments appended) to
  // upload/<type>.txt and ends; `script` replaces its body when given.
  void InstallEngine(const std::string& type, const std::string& script = "");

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
  std::atomic<int> autoruns{0};
  std::atomic<std::uint64_t> uptime_ms{3600000};
  // Every segment run's echo requests go here (null: services.segment.probe, which a test
  // sets itself); a fixture never lets a run open real sockets.
  std::shared_ptr<diag::ScriptedProbe> probe = diag::NetworkProbe(kResolver, GoodNetwork());
  FrameServices services;
};

// The main window on the headless backend and the virtual clock.
class FrameFixture : public FrameWorld {
 public:
  // Writes the configuration (or leaves it out), creates the main window and lets its first
  // paint run the start-up work.
  void Start(bool autotask = false, bool with_config = true);

  // Waits (real time, on the loop) until a request line containing `part` has arrived.
  bool AwaitRequest(const std::string& part);
  // Lets the segment run that is under way finish and its verdict show.
  bool AwaitSegmentVerdict();
  std::string Text(const std::string& name);
  int Page();

  uikit::testing::Headless ui;
  std::unique_ptr<UIFrame> frame;
};

}  // namespace ui::testing

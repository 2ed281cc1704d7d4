#pragma once
// The main window on the headless backend and the virtual clock, in the world of a session
// (tests/session/session_world.h): its servers on 127.0.0.1, the machine's facts the test's to
// set, the segment runs real runs over a scripted network.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "../session/session_world.h"
#include "../uikit/headless_fixture.h"
#include "ui/ui_frame.h"

namespace ui::testing {

using session::testing::ConfigText;
using session::testing::GoodNetwork;
using session::testing::kDestination;
using session::testing::kNoAnswer;
using session::testing::kResolver;
using session::testing::kTaskList;
using session::testing::kUid;
using session::testing::Verdict;

// "address delay" of each row of the trace page, in row order.
std::vector<std::string> HopRows(const UIFrame& frame);

// Everything around the window: the session's world, and what only the window uses.
class FrameWorld : public session::testing::SessionWorld {
 public:
  FrameWorld();

  std::atomic<int> autoruns{0};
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
  const session::ClientSession& session() const { return frame->session(); }

  uikit::testing::Headless ui;
  std::unique_ptr<UIFrame> frame;
};

}  // namespace ui::testing

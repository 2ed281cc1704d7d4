#pragma once
// What the main window needs of the machine and the deployment, gathered in one record so that
// tests can stand in for the parts a test cannot set up (the network's state, the adapters, the
// echo facility, the desktop's terminal). The product takes ProductFrameServices as it is.
#include <functional>
#include <string>
#include <vector>

#include "diag/segment_run.h"
#include "network/realtime_channel.h"
#include "tasks/shown_run.h"
#include "ui/registration.h"
#include "util/adapters.h"
#include "util/deployment.h"

namespace ui {

struct FrameServices {
  util::Deployment deployment;
  RegistrationParams registration;
  std::string executable_dir;  // where netprobe and the updater lie
  std::string update_package;  // where a downloaded update waits for the updater: a private
                               // folder of the user; empty: none, so no update
  std::string terminal = "x-terminal-emulator";
  std::string search_path;     // PATH, where the terminal is looked for

  std::function<bool()> network_alive;       // some adapter up with an address
  std::function<bool()> network_connected;   // ... and a way out
  std::function<bool(const std::string& name)> resolvable;
  std::function<std::vector<util::AdapterInfo>()> list_adapters;
  std::function<int(std::string& advice)> host_check;  // the PC's own score, 0 to 100
  std::function<void()> register_autorun;
  std::function<std::uint64_t()> uptime_ms;  // milliseconds since the machine started

  // The run's settings but for the window, which the main window fills in itself.
  diag::SegmentParams segment;
  network::RealtimeTimings realtime;
  network::RealtimeLineList* realtime_lines = &network::RealtimeLineList::Instance();
  tasks::RunSettings runs;  // engines, their results, limits and turns
};

FrameServices ProductFrameServices(const util::Deployment& deployment);

}  // namespace ui

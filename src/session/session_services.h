#pragma once
// What the session needs of the machine and the deployment, gathered in one record so that
// tests can stand in for the parts a test cannot set up (the network's state, the adapters, the
// echo facility). The product takes ProductSessionServices as it is.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "diag/host_check.h"
#include "diag/segment_run.h"
#include "network/realtime_channel.h"
#include "tasks/run_order.h"
#include "util/adapters.h"
#include "util/deployment.h"

namespace session {

struct SessionServices {
  util::Deployment deployment;
  std::string executable_dir;  // where the updater lies
  std::string update_package;  // where a downloaded update waits for the updater: a private
                               // folder of the user; empty: none, so no update
  bool package_managed = false;  // the package manager updates the programs: an offer is only told
  std::string config_path;     // the configuration file that a "reconfig" order removes
  std::string history_dir;     // where the history store lives; empty: none is kept
  // Unix seconds, for the history's records and its 90 days.
  std::function<std::int64_t()> wall_clock = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };

  std::function<bool()> network_alive;       // some adapter up with an address
  std::function<bool()> network_connected;   // ... and a way out
  std::function<bool(const std::string& name)> resolvable;
  std::function<std::vector<util::AdapterInfo>()> list_adapters;
  std::function<diag::HostFindings()> host_check;       // what the PC's own score is made of
  std::function<std::uint64_t()> uptime_ms;            // milliseconds since the machine started

  // The segment run's settings but for its window; the trace test takes its echo facility and
  // timings from here too.
  diag::SegmentParams segment;
  std::chrono::milliseconds trace_verdict_delay{15000};  // from a trace's start to its lines on the path
  network::RealtimeTimings realtime;
  network::RealtimeLineList* realtime_lines = &network::RealtimeLineList::Instance();
  tasks::RunSettings runs;  // engines, their results, limits and turns
};

SessionServices ProductSessionServices(const util::Deployment& deployment);

}  // namespace session

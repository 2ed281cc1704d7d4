#pragma once
// The real client installed in a scratch folder, as scripts/install.sh lays it out (bin/ with
// zel, update and the sample engines, config/, upload/), pointed at servers on 127.0.0.1 and
// run offscreen with a runtime, configuration, cache and home folder of its own, never the user's.
// Destroying it waits for every program still running from its bin/ folder (engines the
// client started end by themselves) and kills those that do not end in time.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "util/child_process.h"

namespace testing_support {

class InstalledClient {
 public:
  explicit InstalledClient(std::filesystem::path folder);
  ~InstalledClient();
  InstalledClient(const InstalledClient&) = delete;
  InstalledClient& operator=(const InstalledClient&) = delete;

  // Writes bin/deploy.ini: web and realtime servers on 127.0.0.1, measuring points on loopback,
  // and `more` lines after them.
  void PointAt(int web_port, int realtime_port, const std::string& more = {});
  // Pictures of the client's pages go to `folder` from the next start on.
  void RecordScreenshots(const std::filesystem::path& folder);

  // Starts bin/zel; the handle stops it (and its process group) when it goes.
  util::ChildProcess Start();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config_file() const { return root_ / "config/config.xml"; }
  std::filesystem::path uninstall_script() const { return root_ / "bin/uninstall.sh"; }
  std::filesystem::path autostart_entry() const { return home_ / ".config/autostart/zel.desktop"; }
  // The uid of config/config.xml; empty without one.
  std::string Uid() const;
  // Every log file of bin/logs, joined.
  std::string Log() const;

  // Processes whose program lies in bin/ (the client, the engines it started).
  std::vector<pid_t> RunningPrograms() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path home_;
};

}  // namespace testing_support

#pragma once
// An installation in a scratch folder for runs of fake engines: bin/ holds one shell script per
// engine type, upload/ their result files, marks/ what the engines leave for the test to see.
//
// An engine is started as the runner starts it (des_url, "-i", TID, param...) and acts after
// the first word of param:
//   write     writes "<type> result of <tid> for <des_url>" (a new file moved over the old one)
//   nowrite   writes nothing and exits with status 3
//   crash     writes "<type> partial result of <tid>", then dies of SIGSEGV
//   large N   writes "<type> large result of <tid> " and N more bytes of 'x'
//   hang      sleeps until it is stopped
//   deaf      ignores SIGTERM, starts a grandchild that ignores it too (pid in grandchild-<tid>)
//             and waits for it
//   leftover  starts a grandchild that keeps running (pid in grandchild-<tid>), then writes
//   hold      notes "overlap" if an engine of its type holds the folder marks/held, holds it,
//             waits for marks/go-<tid> (or for the test's folder to go), writes, and lets go
//   args      writes its arguments, one a line, to args-<tid>
//   session   copies /proc/self/stat to stat-<tid> and its standard streams' targets to streams-<tid>
// Every engine first appends "start <tid>" to marks/journal and creates started-<tid>; one that
// ends by itself appends "end <tid>".

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "tasks/run_order.h"

namespace testing_tasks {

// Only a safety net: every wait ends on an event long before it.
inline constexpr std::chrono::milliseconds kSafetyLimit = std::chrono::seconds(30);

class FakeInstall {
 public:
  FakeInstall();

  // Writes bin/<type>; returns its path.
  std::string AddEngine(const std::string& type) const;

  std::string bin() const { return (dir_.path() / "bin").string(); }
  std::string upload() const { return (dir_.path() / "upload").string(); }
  std::filesystem::path Mark(const std::string& name) const { return dir_.path() / "marks" / name; }
  std::string ResultFile(const std::string& type) const { return upload() + "/" + type + ".txt"; }

  // Waits until marks/<name> exists; false when it did not appear within `limit`.
  bool AwaitMark(const std::string& name, std::chrono::milliseconds limit = kSafetyLimit) const;
  // The journal's lines in order.
  std::vector<std::string> Journal() const;
  // The pid an engine wrote to marks/<name>.
  pid_t PidIn(const std::string& name) const;

  // Engines from bin/, results in upload/, the given limits, no pause before verdicts.
  tasks::RunSettings Settings(tasks::EngineLimits limits) const;

 private:
  testing_support::ScratchDir dir_;
};

// Waits until `path` exists (inotify on its folder); false when it did not within `limit`.
bool AwaitFile(const std::filesystem::path& path, std::chrono::milliseconds limit = kSafetyLimit);

// Waits until process `pid` (not our child) has ended; false when it did not within `limit`.
bool AwaitProcessEnd(pid_t pid, std::chrono::milliseconds limit = kSafetyLimit);

tasks::Task MakeTask(const std::string& tid, const std::string& behaviour, bool selected = true);
tasks::TaskGroup MakeGroup(const std::string& gid, const std::string& type, std::vector<tasks::Task> tasks,
                           bool selected = true);

// A request as "<method> <target> <body>", from the bytes the server received.
std::string Summary(const std::string& request);
std::vector<std::string> Summaries(const std::vector<std::string>& requests);

}  // namespace testing_tasks

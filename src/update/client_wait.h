#pragma once
// Waiting for the client to end before its files are replaced. The client starts the updater
// and then quits; the updater waits for the process it was told about and for every process
// running this install's bin/zel, up to a deadline: a client that hangs on its way out must
// not keep the update, and the client's own restart, from happening.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace update {

using Clock = std::chrono::steady_clock;

// The processes under `proc_root` (normally "/proc") whose program is `program`, also when the
// file was replaced after they started. Processes of other users cannot be seen.
std::vector<pid_t> ProcessesRunning(const std::string& proc_root, const std::string& program);

// Waits until every process in `pids` has ended or `deadline` passes; one that is gone already
// has ended. True when all have ended.
bool WaitForExit(const std::vector<pid_t>& pids, Clock::time_point deadline);

// Waits for `pid` (when above 0), then for every process running `program`, until `deadline`.
// True when none of them runs any more.
bool WaitForClient(pid_t pid, const std::string& program, const std::string& proc_root, Clock::time_point deadline);

}  // namespace update

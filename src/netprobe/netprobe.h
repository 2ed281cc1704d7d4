#pragma once
// netprobe: the client's measurement tool for the command line, installed beside it. Each
// command prints a readable table, or one JSON object with --json for scripts.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "diag/echo_series.h"
#include "diag/host_check.h"
#include "diag/segment_run.h"
#include "diag/trace_hops.h"
#include "history/history_records.h"
#include "util/adapters.h"

namespace netprobe {

// Where a run reads and writes. `interactive` says the input is a terminal someone can press
// Enter on; only then does the default report wait before it ends.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool interactive = false;
  std::function<std::int64_t()> clock = {};  // unix seconds for history's window; empty: the system's
};

// Runs the command line (without the program name); returns the exit code: 0 done, 1 the
// command failed, 2 the command line is wrong. Without a command it prints the default report:
// the host check, then the segment test.
int Run(const std::vector<std::string>& arguments, const Console& console);

// The same with no input: never waits.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

std::string AdaptersTable(const std::vector<util::AdapterInfo>& adapters);
std::string AdaptersJson(const std::vector<util::AdapterInfo>& adapters);
std::string HostCheckTable(const diag::HostFindings& findings, const diag::HostVerdict& verdict);
std::string HostCheckJson(const diag::HostFindings& findings, const diag::HostVerdict& verdict);
std::string EchoTable(const diag::EchoSeries& series);
std::string EchoJson(const diag::EchoSeries& series);
std::string TraceTable(const diag::HopTable& table);
std::string TraceJson(const diag::HopTable& table);
// `spoilers`: what held on this PC during the run.
std::string SegmentTable(const diag::SegmentReport& report, const diag::Spoilers& spoilers = {});
std::string SegmentJson(const diag::SegmentReport& report, const diag::Spoilers& spoilers = {});

// What the client kept of a window of time (history_report.cpp).
struct KeptHistory {
  std::vector<history::SegmentRecord> segments;
  std::vector<history::TraceRecord> traces;
  std::vector<history::RunRecord> runs;
};
// "24h", "7d", "30d": a whole number of hours or days, 90 days at most; empty for anything else.
std::optional<std::int64_t> WindowSeconds(const std::string& text);
// The segment tests for a person, in local time; `since` starts the window.
std::string HistoryTable(const KeptHistory& kept, std::int64_t since);
std::string HistoryJson(const KeptHistory& kept);

}  // namespace netprobe

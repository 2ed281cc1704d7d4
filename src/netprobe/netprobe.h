#pragma once
// netprobe: the client's measurement tool for the command line, installed beside it. Each
// command prints a readable table, or one JSON object with --json for scripts.

#include <iosfwd>
#include <string>
#include <vector>

#include "diag/echo_series.h"
#include "diag/host_check.h"
#include "diag/segment_run.h"
#include "diag/trace_hops.h"
#include "util/adapters.h"

namespace netprobe {

// Where a run reads and writes. `interactive` says the input is a terminal someone can press
// Enter on; only then does the default report wait before it ends.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool interactive = false;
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

}  // namespace netprobe

/*
 * Parses the netprobe command line and runs one of its commands: adapter listing, host check,
 * echo, trace, segment test or kept history, or, with no command, the host check followed by the
 * segment test. Run reads every argument into a CommandLine in one pass, then checks which options
 * belong to which command before dispatching. Each command renders either a fixed-width table or
 * one JSON object, and Dump replaces invalid UTF-8 rather than throwing. A segment test runs
 * alongside a Conditions object that samples the host and its traffic, so the blame can allow for
 * local spoilers. Exit codes are 0 done, 1 could not run, 2 bad command line.
 */
#include "netprobe/netprobe.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <iomanip>
#include <istream>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "diag/targets.h"
#include "diag/traffic_meter.h"
#include "history/history_csv.h"
#include "history/history_store.h"
#include "netprobe/trace_path.h"
#include "util/deployment.h"
#include "util/paths.h"

namespace netprobe {
namespace {

using json = nlohmann::ordered_json;

// Printed on its own for --help, and after the complaint on every command-line error.
constexpr const char* kUsage =
    "usage: netprobe [--json] COMMAND\n"
    "       netprobe [--resolver ADDRESS] [--dest HOST]\n"
    "\n"
    "without a command: the host check, then the segment test, each under a heading; when\n"
    "standard input is a terminal it then waits for Enter, so a window opened for it stays open\n"
    "\n"
    "commands:\n"
    "  adapters          list the network adapters the client sees\n"
    "  hostcheck         check this PC: gateway, DNS, CPU and memory load, Wi-Fi signal\n"
    "  echo HOST         ten ICMP echo requests, one a second: loss and average delay\n"
    "  trace HOST        the hops up to HOST with their delays, all probed at once\n"
    "  segment [--resolver ADDRESS] [--dest HOST] [--count N]\n"
    "                    rate the campus, carrier and destination segments (about 13 s);\n"
    "                    the defaults come from the installation's deploy.ini; --count sends\n"
    "                    N echo requests to each point, one a second, instead of the client's\n"
    "                    10 (1 to 100): more take longer and tell loss apart more sharply\n"
    "  history [--since 24h|7d|30d] [--csv] [--db FILE]\n"
    "                    the segment tests the client kept, the last 24 hours unless --since\n"
    "                    says how many hours or days (90d at most); --json adds its traces and\n"
    "                    rated runs, --csv prints the segment tests as comma-separated rows;\n"
    "                    --db reads FILE instead of the client's own history.sqlite\n"
    "\n"
    "options:\n"
    "  --json            print one JSON object instead of a table\n"
    "  --help            print this text\n"
    "\n"
    "exit status: 0 done, 1 the measurement could not run or the history could not be read,\n"
    "2 the command line is wrong\n";

// Filled by Run in a single pass over the arguments. Whether an option suits the command is
// checked only after that pass, so options may come before or after the command word.
struct CommandLine {
  bool json = false;
  bool csv = false;
  std::optional<std::int64_t> since;  // seconds back from now, for history
  std::string db;                     // the history file to read
  std::vector<std::string> words;  // the command and its operands
  std::string resolver;
  std::string destination;
  std::optional<int> count;  // echo requests per point of a segment test
};

constexpr int kMostRequests = 100;

// A whole number from 1 to kMostRequests, nothing else.
std::optional<int> RequestCount(const std::string& text) {
  // At most three decimal digits keeps std::stoi from throwing or overflowing. Unlike
  // WindowSeconds, a leading zero is allowed, so "007" gives 7, while "0" fails the range check.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int count = std::stoi(text);
  if (count < 1 || count > kMostRequests) return std::nullopt;
  return count;
}

// The advice lines without the window's line-break markup.
std::vector<std::string> AdviceLines(const std::string& advice) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits on each "<n>" marker and steps past its three characters. "a<n><n>b" gives "a", "",
  // "b", keeping the empty line between adjacent markers.
  for (std::size_t end; (end = advice.find("<n>", start)) != std::string::npos; start = end + 3) {
    lines.push_back(advice.substr(start, end - start));
  }
  // Text after the last marker becomes a final line; a trailing marker adds no empty line, and
  // empty advice yields no lines at all.
  if (start < advice.size()) lines.push_back(advice.substr(start));
  return lines;
}

// The separator goes in front of an item only once text is non-empty: {"a", "b"} with "," gives
// "a,b".
std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// Names and arguments come from the system and the user as bytes; a byte that is not UTF-8
// becomes U+FFFD rather than ending the program.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

// Milliseconds to the microsecond for scripts, null where nothing was measured.
json Milliseconds(std::optional<std::uint32_t> microseconds) {
  // Converts microseconds to fractional milliseconds: 12345 µs becomes 12.345.
  if (!microseconds) return nullptr;
  return static_cast<double>(*microseconds) / 1000.0;
}

// "12.3 ms", rounded to the tenth.
std::string TenthsOfMs(std::uint32_t microseconds) {
  // Adding 50 rounds to the nearest tenth, halves going up: 12345 µs gives 123 tenths, "12.3 ms",
  // and 12350 µs gives 124 tenths, "12.4 ms".
  const std::uint32_t tenths = (microseconds + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " ms";
}

}  // namespace

std::string AdaptersTable(const std::vector<util::AdapterInfo>& adapters) {
  std::ostringstream table;
  // The lambda takes cells of any type and writes them with a fold expression. Each cell is padded
  // to the next width and followed by a space.
  auto row = [&table](auto... cells) {
    // Needs exactly one width per cell passed to row; a new column needs a width here too, or the
    // fold reads past the array.
    const int widths[] = {6, 16, 5, 4, 18, 32, 16, 34, 7, 12, 12};
    int column = 0;
    ((table << std::left << std::setw(widths[column++]) << cells << ' '), ...);
    table << '\n';
  };
  row("index", "name", "type", "up", "mac", "ipv4/mask", "gateway", "dns", "metric", "rx_bytes", "tx_bytes");
  for (const util::AdapterInfo& a : adapters) {
    // Shows address/mask, or "-" when the adapter has no IPv4 address.
    std::string address = a.ipv4_address.empty() ? "-" : a.ipv4_address + "/" + a.ipv4_mask;
    row(a.index, a.adapter_name, a.interface_type, a.up ? "yes" : "no", OrDash(a.hardware_address), address,
        OrDash(a.gateway), OrDash(Join(a.dns_servers, ",")), a.ipv4_metric, a.received_bytes, a.sent_bytes);
  }
  return table.str();
}

// Unlike the table, empty strings are kept as they are rather than turned into "-".
std::string AdaptersJson(const std::vector<util::AdapterInfo>& adapters) {
  json list = json::array();
  for (const util::AdapterInfo& a : adapters) {
    list.push_back({{"index", a.index},       {"name", a.adapter_name},  {"up", a.up},
                    {"type", a.interface_type}, {"mac", a.hardware_address}, {"ipv4", a.ipv4_address},
                    {"mask", a.ipv4_mask},     {"gateway", a.gateway},    {"dns", a.dns_servers},
                    {"metric", a.ipv4_metric}, {"rx_bytes", a.received_bytes}, {"tx_bytes", a.sent_bytes}});
  }
  return Dump(json{{"adapters", list}});
}

// The first advice line shares the "advice" label's line; later lines are indented by 13 spaces to
// line up under it.
std::string HostCheckTable(const diag::HostFindings& findings, const diag::HostVerdict& verdict) {
  std::ostringstream text;
  text << "score        " << verdict.score << "\n"
       << "gateway      " << OrDash(findings.gateway) << "\n"
       << "dns          " << OrDash(findings.dns) << "\n"
       << "cpu load     " << findings.cpu_load << "%\n"
       << "memory load  " << findings.memory_load << "%\n"
       << "wireless     " << (findings.wireless ? "yes, signal " + std::to_string(findings.signal) : "no") << "\n";
  std::vector<std::string> advice = AdviceLines(verdict.advice);
  text << "advice       " << (advice.empty() ? "none" : advice.front()) << "\n";
  for (std::size_t i = 1; i < advice.size(); ++i) text << "             " << advice[i] << "\n";
  return text.str();
}

std::string HostCheckJson(const diag::HostFindings& findings, const diag::HostVerdict& verdict) {
  // The signal figure is included even when the adapter is not wireless.
  return Dump(json{{"score", verdict.score},      {"advice", AdviceLines(verdict.advice)},
                   {"cpu", findings.cpu_load},     {"memory", findings.memory_load},
                   {"wireless", findings.wireless}, {"signal", findings.signal},
                   {"gateway", findings.gateway},   {"dns", findings.dns}});
}

std::string EchoTable(const diag::EchoSeries& series) {
  std::ostringstream text;
  text << series.name << " (" << diag::DottedAddress(series.address) << "): sent " << series.sent << ", received "
       << series.received << ", loss " << series.loss << "%, delay " << series.delay << " ms\n";
  return text.str();
}

// Besides the integer delay, mean_delay_ms gives the mean to the microsecond, or null when none
// was measured.
std::string EchoJson(const diag::EchoSeries& series) {
  return Dump(json{{"target", series.name},   {"address", diag::DottedAddress(series.address)},
                   {"sent", series.sent},     {"received", series.received},
                   {"loss", series.loss},     {"delay", series.delay},
                   {"mean_delay_ms", Milliseconds(series.mean_delay_us)}});
}

std::string TraceTable(const diag::HopTable& table) {
  // PathToDestination reduces the snapshot to the hops on the way to the destination. A hop's
  // number is its index plus one, and an unanswered hop shows "*" and "-".
  const TracePath path = PathToDestination(table.Snapshot());
  const std::string destination = diag::DottedAddress(table.destination);
  std::ostringstream text;
  text << "trace to " << destination << "\n"
       << std::left << std::setw(5) << "ttl" << std::setw(17) << "responder" << std::setw(11) << "delay"
       << std::setw(12) << "unanswered" << "status\n";
  for (std::size_t i = 0; i < path.hops.size(); ++i) {
    const diag::HopEntry& hop = path.hops[i];
    text << std::setw(5) << i + 1 << std::setw(17) << (hop.answered ? diag::DottedAddress(hop.responder) : "*")
         << std::setw(11) << (hop.answered ? TenthsOfMs(hop.round_trip_us) : "-") << std::setw(12) << hop.unanswered
         << StatusWords(hop.last_status) << "\n";
  }
  // Only a path that never reached the destination gets this closing line, naming diag::kHopCount
  // as the limit.
  if (!path.reached) text << "no reply from " << destination << " within " << diag::kHopCount << " hops\n";
  return text.str();
}

std::string TraceJson(const diag::HopTable& table) {
  // Built from the same reduced path as the table; an unanswered hop has an empty responder and a
  // null delay.
  const TracePath path = PathToDestination(table.Snapshot());
  json hops = json::array();
  for (std::size_t i = 0; i < path.hops.size(); ++i) {
    const diag::HopEntry& hop = path.hops[i];
    hops.push_back({{"ttl", i + 1},
                    {"responder", hop.answered ? diag::DottedAddress(hop.responder) : ""},
                    {"answered", hop.answered},
                    {"unanswered", hop.unanswered},
                    {"status", hop.last_status},
                    {"status_text", StatusWords(hop.last_status)},
                    {"delay_ms", Milliseconds(hop.answered ? std::optional(hop.round_trip_us) : std::nullopt)}});
  }
  return Dump(json{{"destination", diag::DottedAddress(table.destination)}, {"reached", path.reached}, {"hops", hops}});
}

namespace {

// One point of a segment test as a person reads it; the three after the gateway each end a
// segment.
struct PointRow {
  const char* name;
  std::uint32_t address;  // network byte order
  // Copied from the results even for an unmeasured point; the table hides them, but the JSON still
  // emits them beside "measured".
  std::int32_t loss, delay;
  std::optional<std::uint32_t> mean_delay_us;
  bool measured;
  std::string why_not_measured;
  std::optional<diag::Segment> segment;  // empty for the gateway
  // Filled in after construction by PointRows from the point's samples.
  std::uint32_t sent = 0, received = 0;
};

// The row order (gateway, campus, carrier, destination) matches indices 0 to 3 of mean_delay_us
// and samples. The gateway counts as measured when its address is non-zero, and the carrier always
// counts as measured. Received is the number of round trips recorded.
std::array<PointRow, 4> PointRows(const diag::SegmentReport& report) {
  const diag::SegmentResults& r = report.results;
  const diag::MeasuredPoints measured = diag::MeasuredPointsOf(report);
  const auto& mean = report.mean_delay_us;
  std::array<PointRow, 4> rows{
      PointRow{"gateway", report.gateway, r.gateway_loss, r.gateway_delay, mean[0], report.gateway != 0,
               "hop 1 did not answer", std::nullopt},
      PointRow{"campus", report.campus_exit, r.campus_loss, r.campus_delay, mean[1], measured.campus_exit,
               "no private hop on the way to the carrier", diag::Segment::kCampus},
      PointRow{"carrier", report.carrier, r.carrier_loss, r.carrier_delay, mean[2], true, "", diag::Segment::kCarrier},
      PointRow{"destination", report.destination, r.destination_loss, r.destination_delay, mean[3],
               measured.destination, "cannot resolve " + report.destination_name, diag::Segment::kDestination}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].sent = report.samples[i].sent;
    rows[i].received = static_cast<std::uint32_t>(report.samples[i].round_trips_us.size());
  }
  return rows;
}

// "not measured" takes precedence; the gateway, which ends no segment, gets an empty rating.
std::string RatingOf(const PointRow& point) {
  if (!point.measured) return "not measured";
  if (!point.segment) return "";
  return diag::RatingName(diag::RateSegment(*point.segment, point.loss, point.delay));
}

std::string WithoutTrailingBlanks(std::string text) {
  // On an all-blank string find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
  // string is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Picks one of four wordings from two facts: whether a segment is blamed, and whether the blame is
// certain.
std::string BlameLine(const diag::Blame& blame) {
  const bool certain = blame.confidence == diag::Confidence::kCertain;
  if (!blame.segment) {
    return certain ? "where the problem starts: nowhere, the measured segments are good"
                   : "where the problem starts: nowhere for certain; a point looked bad that the points behind "
                     "it do not confirm (uncertain)";
  }
  return certain ? std::string("where the problem starts: ") + diag::BlameName(blame.segment) + " (certain)"
                 : std::string("where the problem may start: ") + diag::BlameName(blame.segment) +
                       " (uncertain: the counts cannot tell it from chance; --count sends more)";
}

// Names for scripts, in a fixed order.
std::vector<std::string> SpoilerNames(const diag::Spoilers& spoilers) {
  std::vector<std::string> names;
  if (spoilers.weak_wifi) names.emplace_back("weak_wifi");
  if (spoilers.busy_cpu) names.emplace_back("busy_cpu");
  if (spoilers.own_traffic) names.emplace_back("own_traffic");
  return names;
}

std::string SpoilerWords(const diag::Spoilers& spoilers) {
  std::vector<std::string> words;
  if (spoilers.weak_wifi) words.emplace_back("the Wi-Fi signal was weak");
  if (spoilers.busy_cpu) words.emplace_back("the CPU was busy");
  if (spoilers.own_traffic) words.emplace_back("this PC moved much data of its own");
  return Join(words, ", ");
}

}  // namespace

// Prints a header and one row per point, then the blame line, the spoilers line if any, and a
// reason for each unmeasured point. The own-share columns are filled only for points that end a
// segment, with "-" where the share is unknown.
std::string SegmentTable(const diag::SegmentReport& report, const diag::Spoilers& spoilers) {
  const diag::MeasuredPoints measured = diag::MeasuredPointsOf(report);
  const diag::SegmentShares shares = diag::SegmentOwnShares(report.results, measured);
  std::ostringstream text;
  auto row = [&text](const std::string& point, const std::string& address, const std::string& loss,
                     const std::string& delay, const std::string& rating, const std::string& own_loss,
                     const std::string& own_delay) {
    std::ostringstream line;
    line << std::left << std::setw(13) << point << std::setw(17) << address << std::setw(7) << loss << std::setw(9)
         << delay << std::setw(14) << rating << std::setw(10) << own_loss << own_delay;
    // The gateway row leaves the last columns empty, so padding would otherwise leave blanks at
    // the end of the line.
    text << WithoutTrailingBlanks(line.str()) << "\n";
  };
  row("point", "address", "loss", "delay", "rating", "own loss", "own delay");
  const std::array<PointRow, 4> points = PointRows(report);
  for (const PointRow& point : points) {
    std::string own_loss, own_delay;
    if (point.segment) {
      const diag::SegmentShare& own = shares[*point.segment];
      own_loss = own.known ? std::to_string(own.loss) + "%" : "-";
      own_delay = own.known ? std::to_string(own.delay) + " ms" : "-";
    }
    if (!point.measured) {
      row(point.name, "-", "-", "-", RatingOf(point), own_loss, own_delay);
    } else {
      row(point.name, diag::DottedAddress(point.address), std::to_string(point.loss) + "%",
          std::to_string(point.delay) + " ms", RatingOf(point), own_loss, own_delay);
    }
  }
  // The blame is computed from the raw samples, the measured flags and the spoilers, not from the
  // rounded figures printed above.
  text << BlameLine(diag::BlameSegment(report.samples, measured, spoilers)) << "\n";
  if (const std::string words = SpoilerWords(spoilers); !words.empty()) text << "while it measured " << words << "\n";
  for (const PointRow& point : points) {
    if (!point.measured) text << point.name << " not measured: " << point.why_not_measured << "\n";
  }
  return text.str();
}

// One key per point name. The gateway gets no rating or own shares, and only the destination gets
// its resolved name. An unmeasured point has an empty address, but its loss and delay are still
// written, so a script must check "measured".
std::string SegmentJson(const diag::SegmentReport& report, const diag::Spoilers& spoilers) {
  const diag::MeasuredPoints measured = diag::MeasuredPointsOf(report);
  const diag::SegmentShares shares = diag::SegmentOwnShares(report.results, measured);
  json answer = json::object();
  for (const PointRow& point : PointRows(report)) {
    json value{{"address", point.measured ? diag::DottedAddress(point.address) : ""},
               {"loss", point.loss},
               {"delay", point.delay}};
    if (point.segment) value["rating"] = RatingOf(point);
    if (point.segment == diag::Segment::kDestination) value["name"] = report.destination_name;
    value["measured"] = point.measured;
    value["mean_delay_ms"] = Milliseconds(point.mean_delay_us);
    value["sent"] = point.sent;
    value["received"] = point.received;
    if (point.segment) {
      const diag::SegmentShare& own = shares[*point.segment];
      value["own_loss"] = own.known ? json(own.loss) : json(nullptr);
      value["own_delay"] = own.known ? json(own.delay) : json(nullptr);
    }
    answer[point.name] = value;
  }
  const diag::Blame blame = diag::BlameSegment(report.samples, measured, spoilers);
  answer["blame"] = diag::BlameName(blame.segment);
  answer["confidence"] = diag::ConfidenceName(blame.confidence);
  answer["spoilers"] = SpoilerNames(spoilers);
  return Dump(answer);
}

namespace {

// Returns 2, while CannotRun returns 1, matching the exit statuses the usage text lists.
int Usage(std::ostream& err, const std::string& complaint) {
  err << "netprobe: " << complaint << "\n" << kUsage;
  return 2;
}

int CannotRun(std::ostream& err, const std::string& reason) {
  err << "netprobe: " << reason << "\n";
  return 1;
}

// INADDR_ANY and INADDR_NONE are the values a probe cannot meaningfully be sent to.
bool Unreachable(std::uint32_t address) { return address == INADDR_ANY || address == INADDR_NONE; }

// Where echo or trace sends its requests; empty, with the reason, when there is nowhere to send
// them (a run that sends nothing must not look like a measurement).
std::optional<std::uint32_t> ProbeTarget(const std::string& command, const std::string& host, std::string& why) {
  in_addr dotted{};
  std::optional<std::uint32_t> address;
  if (inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
    address = dotted.s_addr;
  } else if (command == "echo") {
    if (std::uint32_t found = diag::ResolveEchoTarget(host)) address = found;
  } else {
    address = diag::ResolveTraceTarget(host, nullptr);
  }
  if (!address) {
    why = "cannot resolve " + host;
  } else if (Unreachable(*address)) {
    why = host + " is not an address a probe can be sent to";
    address.reset();
  }
  return address;
}

int HostCheck(const CommandLine& line, std::ostream& out) {
  // Always returns 0: whatever the findings are, they are reported rather than treated as a
  // failure.
  diag::HostFindings findings = diag::FindHostFacts(util::ListAdapters(), "/", nullptr);
  diag::HostVerdict verdict = diag::ScoreHost(findings);
  out << (line.json ? HostCheckJson(findings, verdict) : HostCheckTable(findings, verdict));
  return 0;
}

// What held on this PC while a segment test ran: the host check beside it, and the bytes the
// main adapter received from its start to its end.
class Conditions {
 public:
  // Records the start time and the first traffic tick. It then starts the host facts on another
  // thread, so they are gathered while the segment test runs beside them.
  Conditions() : started_(std::chrono::steady_clock::now()) {
    meter_.Tick(util::ListAdapters());
    try {
      host_ = std::async(std::launch::async, [] { return diag::FindHostFacts(util::ListAdapters(), "/", nullptr); });
    } catch (const std::system_error&) {
      // No thread: nothing is known of the host, so nothing is said of it.
    }
  }
  // Once, when the run is over.
  diag::Spoilers Spoilers() {
    // The duration is floored at one second so a short run cannot inflate the rate. For example,
    // 2,600,000 bytes over 13 s gives 200000 bytes per second. A future's get may be called only
    // once, hence once.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started_;
    const auto rate = static_cast<std::uint32_t>(meter_.Tick(util::ListAdapters()) / std::max(1.0, took.count()));
    // Without a thread the future is invalid, and the spoilers are judged from empty findings with
    // only the rate.
    return diag::SpoilersOf(host_.valid() ? host_.get() : diag::HostFindings{}, rate);
  }

 private:
  std::chrono::steady_clock::time_point started_;
  diag::TrafficMeter meter_;
  std::future<diag::HostFindings> host_;
};

int SegmentTest(const CommandLine& line, std::ostream& out, std::ostream& err) {
  util::Deployment deployment = util::LoadDeployment();
  diag::SegmentParams params;
  // A value given on the command line overrides the one from the deployment settings.
  params.carrier_resolver = line.resolver.empty() ? deployment.carrier_resolver : line.resolver;
  params.default_destination = line.destination.empty() ? deployment.default_destination : line.destination;
  params.debug = nullptr;
  if (line.count) {
    params.echo.requests = *line.count;
    // The run waits for its series as long as ten requests take, and for any more too.
    if (*line.count > 10) params.series_limit += params.echo.pace * (*line.count - 10);
  }
  diag::SegmentState state;
  std::string why;
  // Constructed before SegmentRun, so its start tick and host sampling cover the run itself.
  Conditions conditions;
  std::optional<diag::SegmentReport> report = diag::SegmentRun(params, state, &why);
  if (!report) return CannotRun(err, why);
  const diag::Spoilers spoilers = conditions.Spoilers();
  out << (line.json ? SegmentJson(*report, spoilers) : SegmentTable(*report, spoilers));
  return 0;
}

// Whoever opened a terminal just for this report gets to read it before the window closes;
// end of input counts as Enter, so a closed terminal never leaves the process behind.
void WaitForEnter(std::istream& in, std::ostream& out) {
  // ignore returns at the first newline or at end of input, so a closed stdin does not leave the
  // process waiting.
  out << "\n按回车键关闭\n" << std::flush;
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

// What the client's window opens: both checks a student can read at once.
int DefaultReport(const CommandLine& line, const Console& console) {
  console.out << "== 本机检测 (hostcheck) ==\n";
  int code = HostCheck(line, console.out);
  // The segment test takes seconds: show the first part and the heading before it starts.
  console.out << "\n== 分段测试 (segment, about 13 s) ==\n" << std::flush;
  // Taking the maximum lets a failed segment test (1) set the exit status even though the host
  // check returned 0.
  code = std::max(code, SegmentTest(line, console.out, console.err));
  if (console.interactive) WaitForEnter(console.in, console.out);
  return code;
}

// The default history window of 24 hours, in seconds.
constexpr std::int64_t kDefaultWindow = 24 * 3600;

// The installation's own history; empty when the user has no folder for it.
std::string ClientHistoryFile() {
  const std::string folder = util::CurrentLayout().history_dir;
  // An empty layout folder yields an empty name, which History reports as having no history
  // folder.
  return folder.empty() ? std::string() : folder + "/" + history::kStoreFileName;
}

int History(const CommandLine& line, const Console& console) {
  // A --db file takes precedence over the client's own store.
  const std::string file = line.db.empty() ? ClientHistoryFile() : line.db;
  if (file.empty()) return CannotRun(console.err, "no history folder: neither XDG_STATE_HOME nor HOME is set");
  history::HistoryStore::Opened opened = history::HistoryStore::OpenReadOnly(file);
  if (!opened.store) {
    // When the file is missing, the error gets a hint that the client creates the file only after
    // measuring.
    const bool missing = !std::filesystem::exists(file);
    return CannotRun(console.err, opened.error + (missing ? " (the client writes it once it has measured)" : ""));
  }
  // console.clock, when set, replaces the wall clock, so the window start can be fixed from
  // outside.
  const std::int64_t now = console.clock ? console.clock() : static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t since = now - line.since.value_or(kDefaultWindow);
  KeptHistory kept;
  auto segments = opened.store->ReadSegments(since);
  auto traces = opened.store->ReadTraces(since);
  auto runs = opened.store->ReadRuns(since);
  // All three reads must succeed; the first error ends the command with 1 before anything is
  // printed.
  for (const std::string* error : {&segments.error, &traces.error, &runs.error}) {
    if (!error->empty()) return CannotRun(console.err, *error);
  }
  kept.segments = std::move(segments.records);
  kept.traces = std::move(traces.records);
  kept.runs = std::move(runs.records);
  if (line.json) {
    console.out << HistoryJson(kept);
  } else if (line.csv) {
    console.out << history::SegmentsCsv(kept.segments);
  } else {
    console.out << HistoryTable(kept, since);
  }
  return 0;
}

int Measure(const CommandLine& line, std::ostream& out, std::ostream& err) {
  // Only echo and trace arrive here with operands; every other command that reaches Measure is the
  // segment test.
  const std::string& command = line.words.front();
  std::string why;
  if (command == "echo" || command == "trace") {
    // Exactly one HOST: "echo" alone or "echo a b" is a usage error.
    if (line.words.size() != 2) return Usage(err, command + " needs one HOST");
    const std::string& host = line.words[1];
    std::optional<std::uint32_t> address = ProbeTarget(command, host, why);
    if (!address) return CannotRun(err, why);
    // One echo context is opened per run and shared by the series or the hop probes.
    std::shared_ptr<diag::EchoContext> context = diag::EchoContext::Open(diag::EchoContext::Mode::kAny, &why);
    if (!context) return CannotRun(err, why);
    if (command == "echo") {
      diag::EchoSeries series{host, *address, context};
      diag::RunEchoSeries(series);
      out << (line.json ? EchoJson(series) : EchoTable(series));
    } else {
      std::shared_ptr<diag::HopTable> table = diag::TraceHops(*address, context);
      out << (line.json ? TraceJson(*table) : TraceTable(*table));
    }
    return 0;
  }
  return SegmentTest(line, out, err);
}

}  // namespace

int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  // An empty input and a non-interactive console, so the default report never waits for Enter.
  std::istringstream no_input;
  return Run(arguments, Console{no_input, out, err, false});
}

int Run(const std::vector<std::string>& arguments, const Console& console) {
  std::ostream& out = console.out;
  std::ostream& err = console.err;
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--json") {
      line.json = true;
    } else if (argument == "--csv") {
      line.csv = true;
    } else if (argument == "--since" || argument == "--db") {
      // A missing value and a value that starts with "--" are both refused, so "--since --json"
      // does not swallow the next option.
      if (i + 1 == arguments.size() || arguments[i + 1].starts_with("--")) return Usage(err, argument + " needs a value");
      const std::string& value = arguments[++i];
      if (argument == "--db") {
        line.db = value;
      } else if (!(line.since = WindowSeconds(value))) {
        return Usage(err, "--since takes hours or days, such as 24h, 7d or 30d (90d at most)");
      }
    } else if (argument == "--help" || argument == "-h") {
      out << kUsage;
      return 0;
    } else if (argument == "--resolver" || argument == "--dest") {
      // "--resolver --json" forgot the value; the option after it is none.
      if (i + 1 == arguments.size() || arguments[i + 1].starts_with("--")) return Usage(err, argument + " needs a value");
      (argument == "--resolver" ? line.resolver : line.destination) = arguments[++i];
    } else if (argument == "--count") {
      if (i + 1 == arguments.size() || arguments[i + 1].starts_with("--")) return Usage(err, "--count needs a value");
      line.count = RequestCount(arguments[++i]);
      if (!line.count) return Usage(err, "--count takes a whole number from 1 to 100");
    } else if (argument.starts_with("-")) {
      return Usage(err, "unknown option " + argument);
    } else {
      line.words.push_back(argument);
    }
  }
  // Any of these options ties the command line to history, whatever else was given.
  const bool history_options = line.csv || line.since || !line.db.empty();
  if (line.words.empty()) {
    // Two reports as one JSON object would be a format of its own; scripts name the command.
    if (line.json) return Usage(err, "--json needs a command");
    if (history_options) return Usage(err, "--since, --csv and --db belong to history");
    return DefaultReport(line, console);
  }
  const std::string& command = line.words.front();
  // Only echo and trace take an operand, so "history 7d" is refused as a second command.
  bool takes_operands = command == "echo" || command == "trace";
  if (!takes_operands && line.words.size() > 1) return Usage(err, "one command at a time");
  if ((!line.resolver.empty() || !line.destination.empty()) && command != "segment") {
    return Usage(err, "--resolver and --dest belong to segment");
  }
  if (line.count && command != "segment") return Usage(err, "--count belongs to segment");
  if (history_options && command != "history") {
    return Usage(err, "--since, --csv and --db belong to history");
  }
  if (command == "history") {
    // A format must be chosen, because json wins over csv in History and the other would be
    // ignored silently.
    if (line.json && line.csv) return Usage(err, "--json or --csv, not both");
    return History(line, console);
  }
  if (command == "adapters") {
    std::vector<util::AdapterInfo> adapters = util::ListAdapters();
    out << (line.json ? AdaptersJson(adapters) : AdaptersTable(adapters));
    return 0;
  }
  if (command == "hostcheck") return HostCheck(line, out);
  if (takes_operands || command == "segment") return Measure(line, out, err);
  return Usage(err, "unknown command " + command);
}

}  // namespace netprobe

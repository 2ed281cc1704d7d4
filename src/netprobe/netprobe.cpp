#include "netprobe/netprobe.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <iomanip>
#include <istream>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "diag/targets.h"
#include "util/deployment.h"

namespace netprobe {
namespace {

using json = nlohmann::ordered_json;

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
    "  trace HOST        the hops towards HOST, all 32 probed at once\n"
    "  segment [--resolver ADDRESS] [--dest HOST]\n"
    "                    rate the campus, carrier and destination segments (about 13 s);\n"
    "                    the defaults come from deploy.ini beside netprobe\n"
    "\n"
    "options:\n"
    "  --json            print one JSON object instead of a table\n"
    "  --help            print this text\n"
    "\n"
    "exit status: 0 done, 1 the measurement could not run, 2 the command line is wrong\n";

struct CommandLine {
  bool json = false;
  std::vector<std::string> words;  // the command and its operands
  std::string resolver;
  std::string destination;
};

// The advice lines without the window's line-break markup.
std::vector<std::string> AdviceLines(const std::string& advice) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = advice.find("<n>", start)) != std::string::npos; start = end + 3) {
    lines.push_back(advice.substr(start, end - start));
  }
  if (start < advice.size()) lines.push_back(advice.substr(start));
  return lines;
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// Names and arguments come from the system and the user as bytes; a byte that is not UTF-8
// becomes U+FFFD rather than ending the program.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace

std::string AdaptersTable(const std::vector<util::AdapterInfo>& adapters) {
  std::ostringstream table;
  auto row = [&table](auto... cells) {
    const int widths[] = {6, 16, 5, 4, 18, 32, 16, 34, 7, 12, 12};
    int column = 0;
    ((table << std::left << std::setw(widths[column++]) << cells << ' '), ...);
    table << '\n';
  };
  row("index", "name", "type", "up", "mac", "ipv4/mask", "gateway", "dns", "metric", "rx_bytes", "tx_bytes");
  for (const util::AdapterInfo& a : adapters) {
    std::string address = a.ipv4_address.empty() ? "-" : a.ipv4_address + "/" + a.ipv4_mask;
    row(a.index, a.adapter_name, a.interface_type, a.up ? "yes" : "no", OrDash(a.hardware_address), address,
        OrDash(a.gateway), OrDash(Join(a.dns_servers, ",")), a.ipv4_metric, a.received_bytes, a.sent_bytes);
  }
  return table.str();
}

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

std::string EchoJson(const diag::EchoSeries& series) {
  return Dump(json{{"target", series.name},   {"address", diag::DottedAddress(series.address)},
                   {"sent", series.sent},     {"received", series.received},
                   {"loss", series.loss},     {"delay", series.delay}});
}

std::string TraceTable(const diag::HopTable& table) {
  std::ostringstream text;
  text << "trace to " << diag::DottedAddress(table.destination) << "\n"
       << std::left << std::setw(5) << "ttl" << std::setw(17) << "responder" << std::setw(10) << "answered"
       << std::setw(12) << "unanswered" << "status\n";
  auto hops = table.Snapshot();
  for (std::size_t i = 0; i < hops.size(); ++i) {
    text << std::setw(5) << i + 1 << std::setw(17) << (hops[i].answered ? diag::DottedAddress(hops[i].responder) : "*")
         << std::setw(10) << (hops[i].answered ? "yes" : "no") << std::setw(12) << hops[i].unanswered
         << hops[i].last_status << "\n";
  }
  return text.str();
}

std::string TraceJson(const diag::HopTable& table) {
  json hops = json::array();
  auto entries = table.Snapshot();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    hops.push_back({{"ttl", i + 1},
                    {"responder", entries[i].answered ? diag::DottedAddress(entries[i].responder) : ""},
                    {"answered", entries[i].answered},
                    {"unanswered", entries[i].unanswered},
                    {"status", entries[i].last_status}});
  }
  return Dump(json{{"destination", diag::DottedAddress(table.destination)}, {"hops", hops}});
}

std::string SegmentTable(const diag::SegmentReport& report) {
  const diag::SegmentResults& r = report.results;
  std::ostringstream text;
  text << std::left << std::setw(13) << "point" << std::setw(17) << "address" << std::setw(7) << "loss"
       << std::setw(9) << "delay" << "rating\n";
  auto row = [&](const char* point, std::uint32_t address, std::int32_t loss, std::int32_t delay, const char* rating) {
    text << std::setw(13) << point << std::setw(17) << diag::DottedAddress(address) << std::setw(7)
         << (std::to_string(loss) + "%") << std::setw(9) << (std::to_string(delay) + " ms") << rating << "\n";
  };
  using diag::RateSegment;
  using diag::RatingName;
  using diag::Segment;
  row("gateway", report.gateway, r.gateway_loss, r.gateway_delay, "");
  row("campus", report.campus_exit, r.campus_loss, r.campus_delay,
      RatingName(RateSegment(Segment::kCampus, r.campus_loss, r.campus_delay)));
  row("carrier", report.carrier, r.carrier_loss, r.carrier_delay,
      RatingName(RateSegment(Segment::kCarrier, r.carrier_loss, r.carrier_delay)));
  row("destination", report.destination, r.destination_loss, r.destination_delay,
      RatingName(RateSegment(Segment::kDestination, r.destination_loss, r.destination_delay)));
  return text.str();
}

std::string SegmentJson(const diag::SegmentReport& report) {
  const diag::SegmentResults& r = report.results;
  auto point = [](std::uint32_t address, std::int32_t loss, std::int32_t delay) {
    return json{{"address", diag::DottedAddress(address)}, {"loss", loss}, {"delay", delay}};
  };
  auto rated = [&](std::uint32_t address, std::int32_t loss, std::int32_t delay, diag::Segment segment) {
    json value = point(address, loss, delay);
    value["rating"] = diag::RatingName(diag::RateSegment(segment, loss, delay));
    return value;
  };
  return Dump(json{{"gateway", point(report.gateway, r.gateway_loss, r.gateway_delay)},
                   {"campus", rated(report.campus_exit, r.campus_loss, r.campus_delay, diag::Segment::kCampus)},
                   {"carrier", rated(report.carrier, r.carrier_loss, r.carrier_delay, diag::Segment::kCarrier)},
                   {"destination",
                    rated(report.destination, r.destination_loss, r.destination_delay, diag::Segment::kDestination)}});
}

namespace {

int Usage(std::ostream& err, const std::string& complaint) {
  err << "netprobe: " << complaint << "\n" << kUsage;
  return 2;
}

int CannotRun(std::ostream& err, const std::string& reason) {
  err << "netprobe: " << reason << "\n";
  return 1;
}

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
  diag::HostFindings findings = diag::FindHostFacts(util::ListAdapters(), "/", nullptr);
  diag::HostVerdict verdict = diag::ScoreHost(findings);
  out << (line.json ? HostCheckJson(findings, verdict) : HostCheckTable(findings, verdict));
  return 0;
}

int SegmentTest(const CommandLine& line, std::ostream& out, std::ostream& err) {
  util::Deployment deployment = util::LoadDeployment();
  diag::SegmentParams params;
  params.carrier_resolver = line.resolver.empty() ? deployment.carrier_resolver : line.resolver;
  params.default_destination = line.destination.empty() ? deployment.default_destination : line.destination;
  params.debug = nullptr;
  diag::SegmentState state;
  std::string why;
  std::optional<diag::SegmentReport> report = diag::SegmentRun(params, state, &why);
  if (!report) return CannotRun(err, why);
  out << (line.json ? SegmentJson(*report) : SegmentTable(*report));
  return 0;
}

// Whoever opened a terminal just for this report gets to read it before the window closes;
// end of input counts as Enter, so a closed terminal never leaves the process behind.
void WaitForEnter(std::istream& in, std::ostream& out) {
  out << "\n按回车键关闭" << std::flush;
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

// What the client's window opens: both checks a student can read at once.
int DefaultReport(const CommandLine& line, const Console& console) {
  console.out << "== 本机检测 (hostcheck) ==\n";
  int code = HostCheck(line, console.out);
  // The segment test takes seconds: show the first part and the heading before it starts.
  console.out << "\n== 分段测试 (segment, about 13 s) ==\n" << std::flush;
  code = std::max(code, SegmentTest(line, console.out, console.err));
  if (console.interactive) WaitForEnter(console.in, console.out);
  return code;
}

int Measure(const CommandLine& line, std::ostream& out, std::ostream& err) {
  const std::string& command = line.words.front();
  std::string why;
  if (command == "echo" || command == "trace") {
    if (line.words.size() != 2) return Usage(err, command + " needs one HOST");
    const std::string& host = line.words[1];
    std::optional<std::uint32_t> address = ProbeTarget(command, host, why);
    if (!address) return CannotRun(err, why);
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
    } else if (argument == "--help" || argument == "-h") {
      out << kUsage;
      return 0;
    } else if (argument == "--resolver" || argument == "--dest") {
      // "--resolver --json" forgot the value; the option after it is none.
      if (i + 1 == arguments.size() || arguments[i + 1].starts_with("--")) return Usage(err, argument + " needs a value");
      (argument == "--resolver" ? line.resolver : line.destination) = arguments[++i];
    } else if (argument.starts_with("-")) {
      return Usage(err, "unknown option " + argument);
    } else {
      line.words.push_back(argument);
    }
  }
  if (line.words.empty()) {
    // Two reports as one JSON object would be a format of its own; scripts name the command.
    if (line.json) return Usage(err, "--json needs a command");
    return DefaultReport(line, console);
  }
  const std::string& command = line.words.front();
  bool takes_operands = command == "echo" || command == "trace";
  if (!takes_operands && line.words.size() > 1) return Usage(err, "one command at a time");
  if ((!line.resolver.empty() || !line.destination.empty()) && command != "segment") {
    return Usage(err, "--resolver and --dest belong to segment");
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

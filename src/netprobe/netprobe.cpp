#include "netprobe/netprobe.h"

#include <iomanip>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

namespace netprobe {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kUsage =
    "usage: netprobe [--json] COMMAND\n"
    "\n"
    "commands:\n"
    "  adapters    list the network adapters the client sees\n"
    "  hostcheck   check this PC: gateway, DNS, CPU and memory load, Wi-Fi signal\n"
    "\n"
    "options:\n"
    "  --json      print one JSON object instead of a table\n"
    "  --help      print this text\n"
    "\n"
    "exit status: 0 done, 1 the command failed, 2 the command line is wrong\n";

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
  return json{{"adapters", list}}.dump() + "\n";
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
  return json{{"score", verdict.score},      {"advice", AdviceLines(verdict.advice)},
              {"cpu", findings.cpu_load},     {"memory", findings.memory_load},
              {"wireless", findings.wireless}, {"signal", findings.signal},
              {"gateway", findings.gateway},   {"dns", findings.dns}}
             .dump() +
         "\n";
}

int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  bool as_json = false;
  std::vector<std::string> commands;
  for (const std::string& argument : arguments) {
    if (argument == "--json") {
      as_json = true;
    } else if (argument == "--help" || argument == "-h") {
      out << kUsage;
      return 0;
    } else if (argument.starts_with("-")) {
      err << "netprobe: unknown option " << argument << "\n" << kUsage;
      return 2;
    } else {
      commands.push_back(argument);
    }
  }
  if (commands.size() != 1) {
    err << (commands.empty() ? "netprobe: no command given\n" : "netprobe: one command at a time\n") << kUsage;
    return 2;
  }
  const std::string& command = commands.front();
  if (command == "adapters") {
    std::vector<util::AdapterInfo> adapters = util::ListAdapters();
    out << (as_json ? AdaptersJson(adapters) : AdaptersTable(adapters));
    return 0;
  }
  if (command == "hostcheck") {
    diag::HostFindings findings = diag::FindHostFacts(util::ListAdapters(), "/", nullptr);
    diag::HostVerdict verdict = diag::ScoreHost(findings);
    out << (as_json ? HostCheckJson(findings, verdict) : HostCheckTable(findings, verdict));
    return 0;
  }
  err << "netprobe: unknown command " << command << "\n" << kUsage;
  return 2;
}

}  // namespace netprobe

/*
 * Reads load figures from proc files beneath a root path, so each reader can be pointed at a copy
 * of /proc. CPU load takes two readings of the aggregate cpu line with a sleep in between and
 * compares the busy and total tick counts. Memory load comes from MemTotal and MemAvailable. Wi-Fi
 * quality joins each row of proc/net/wireless with that interface's operstate under sys/class/net.
 * The percentage readers answer 0, and the Wi-Fi reader -1, instead of failing when a file is
 * missing or malformed.
 */
#include "util/system_load.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace util {
namespace {

namespace fs = std::filesystem;

// Most drivers report link quality out of 70.
constexpr double kWirelessQualityMax = 70.0;

// Empty when the file is missing or empty; an operstate file holds a single word such as up.
std::string FirstWord(const fs::path& path) {
  std::ifstream file(path);
  std::string word;
  file >> word;
  return word;
}

}  // namespace

std::optional<CpuTimes> ReadCpuTimes(const std::string& root) {
  std::ifstream stat(fs::path(root) / "proc/stat");
  std::string label;
  std::uint64_t user, nice, system, idle, iowait, irq, softirq, steal;
  // Only the first eight counters are read and later fields are ignored; a first line whose label
  // is not cpu yields nothing.
  if (!(stat >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) || label != "cpu") {
    return std::nullopt;
  }
  std::uint64_t total = user + nice + system + idle + iowait + irq + softirq + steal;
  // Example: user 100, nice 0, system 50, idle 800, iowait 50 and the rest 0 give total 1000 and
  // busy 150.
  return CpuTimes{total - idle - iowait, total};
}

int CpuLoadBetween(const CpuTimes& first, const CpuTimes& second) {
  // Totals that did not advance or went back give 0 instead of a division by zero or a wrapped
  // difference.
  if (second.total <= first.total) return 0;
  double busy = static_cast<double>(second.busy) - static_cast<double>(first.busy);
  // Example: busy going from 150 to 300 while total goes from 1000 to 2000 gives 150 / 1000 * 100
  // = 15; the clamp keeps odd readings within 0 to 100 and the cast truncates.
  double load = busy / static_cast<double>(second.total - first.total) * 100.0;
  return static_cast<int>(std::clamp(load, 0.0, 100.0));
}

int CpuLoadPercent(const std::string& root, std::chrono::milliseconds sample) {
  std::optional<CpuTimes> first = ReadCpuTimes(root);
  if (!first) return 0;
  // Blocks the calling thread for the whole sample.
  std::this_thread::sleep_for(sample);
  std::optional<CpuTimes> second = ReadCpuTimes(root);
  return second ? CpuLoadBetween(*first, *second) : 0;
}

int MemoryLoadPercent(const std::string& root) {
  std::ifstream meminfo(fs::path(root) / "proc/meminfo");
  std::optional<std::uint64_t> total, available;
  for (std::string line; std::getline(meminfo, line);) {
    std::istringstream fields(line);
    std::string key;
    std::uint64_t kilobytes = 0;
    if (!(fields >> key >> kilobytes)) continue;
    if (key == "MemTotal:") total = kilobytes;
    if (key == "MemAvailable:") available = kilobytes;
  }
  // Both keys must be present, and available above total is treated as unknown instead of letting
  // the unsigned subtraction wrap.
  if (!total || !available || *total == 0 || *available > *total) return 0;
  // Integer division rounds down: total 8000000 kB and available 2000000 kB give 6000000 * 100 /
  // 8000000 = 75.
  return static_cast<int>((*total - *available) * 100 / *total);
}

int WifiSignalQuality(const std::string& root, std::FILE* debug) {
  std::ifstream table(fs::path(root) / "proc/net/wireless");
  std::string line;
  std::getline(table, line);  // two lines of column heads
  std::getline(table, line);
  struct Interface {
    std::string name;
    bool connected;
    int quality;
  };
  std::vector<Interface> interfaces;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string name, status;
    double link = 0;
    // A row with fewer than three readable fields, or whose first field does not end in a colon,
    // is skipped.
    if (!(fields >> name >> status >> link) || name.back() != ':') continue;
    name.pop_back();
    bool connected = FirstWord(fs::path(root) / "sys/class/net" / name / "operstate") == "up";
    // Example: link 49 gives 49 * 100 / 70 = 70; links above 70 clamp to 100.
    int quality = static_cast<int>(std::clamp(link * 100.0 / kWirelessQualityMax, 0.0, 100.0));
    interfaces.push_back(Interface{name, connected, quality});
  }

  if (debug) std::fprintf(debug, "Num Entries: %zu\n", interfaces.size());
  int result = -1;
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    const Interface& interface = interfaces[i];
    if (debug) {
      std::fprintf(debug, "  Interface Index[%zu]:\t %zu\n", i, i);
      std::fprintf(debug, "  Interface Description[%zu]: %s\n", i, interface.name.c_str());
      std::fprintf(debug, "  Interface State[%zu]:\t %s\n", i, interface.connected ? "Connected" : "Not connected");
      if (interface.connected) std::fprintf(debug, "    Signal Quality:\t %d\n", interface.quality);
    }
    // Each connected interface overwrites the result, so the last connected one listed wins.
    if (interface.connected) result = interface.quality;
  }
  return result;
}

}  // namespace util

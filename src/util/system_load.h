#pragma once
// How busy the PC is and how strong its Wi-Fi is, from /proc under a root folder (tests point it
// at a fixture tree).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace util {

struct CpuTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
};

// The first line of proc/stat; idle and iowait count as not busy.
std::optional<CpuTimes> ReadCpuTimes(const std::string& root);
// Busy share of the time between two readings, in whole percent, 0 to 100.
int CpuLoadBetween(const CpuTimes& first, const CpuTimes& second);
// Samples over `sample` (one second in the client); 0 when the times cannot be read.
int CpuLoadPercent(const std::string& root = "/", std::chrono::milliseconds sample = std::chrono::seconds(1));

// Used share of physical memory in whole percent (total less available); 0 when unknown.
int MemoryLoadPercent(const std::string& root = "/");

// Link quality of the connected wireless interface scaled to 0-100, the last one listed when
// there are several; -1 when none is connected. Writes a short dump to `debug` unless it is null.
int WifiSignalQuality(const std::string& root = "/", std::FILE* debug = stdout);

}  // namespace util

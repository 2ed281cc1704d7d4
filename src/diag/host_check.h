#pragma once
// The check of the PC itself that precedes a segment test: an active adapter with a gateway and
// a DNS server, CPU and memory load, and the Wi-Fi signal, turned into a score from 0 to 100 and
// one advice line per problem (each ending with the rich-text line break "<n>").

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "diag/segment_blame.h"
#include "util/adapters.h"

namespace diag {

inline constexpr const char* kAdviceNoDns = "网卡没有设置DNS，将无法打开大部分网站<n>";
inline constexpr const char* kAdviceOverload = "系统CPU占用率或内存占用率过高<n>";
inline constexpr const char* kAdviceWeakWifi = "WiFi上网信号不够强，可能会影响网速<n>";
inline constexpr const char* kAdviceNoGateway = "未设置网关或没有活动网卡，请修复<n>";

// An up 802.11 adapter with a gateway.
bool HasActiveWireless(const std::vector<util::AdapterInfo>& adapters);
// The gateway of the last up adapter that has one. Writes "Metric i:metric  gateway" per adapter
// to `debug` when it is not null.
std::string ActiveGatewayText(const std::vector<util::AdapterInfo>& adapters, std::FILE* debug = stdout);
// The first DNS server of the last up adapter with a gateway and a DNS server.
std::string ActiveDnsText(const std::vector<util::AdapterInfo>& adapters);

struct HostFindings {
  int adapter_count = 0;
  bool wireless = false;
  std::string gateway;
  std::string dns;
  int cpu_load = 0;     // percent
  int memory_load = 0;  // percent
  int signal = -1;      // 0-100, -1 unknown; read only with wireless
};

struct HostVerdict {
  int score = 0;
  std::string advice;
};

HostVerdict ScoreHost(const HostFindings& findings);

// The host check's own judgements, which also say what may spoil a measurement made meanwhile.
bool WeakWifi(const HostFindings& findings);
bool BusyCpu(const HostFindings& findings);
// `traffic_rate`: bytes a second the main adapter received meanwhile.
Spoilers SpoilersOf(const HostFindings& findings, std::uint32_t traffic_rate);

// Gathers the findings about these adapters and the system under `root` (one second of CPU
// sampling), with the debug lines going to `debug` when it is not null.
HostFindings FindHostFacts(const std::vector<util::AdapterInfo>& adapters, const std::string& root = "/",
                           std::FILE* debug = stdout, std::chrono::milliseconds cpu_sample = std::chrono::seconds(1));

}  // namespace diag

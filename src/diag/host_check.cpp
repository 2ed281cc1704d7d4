/*
 * Turns a list of adapters and system readings into HostFindings, then turns those findings into a
 * score with advice lines and into the flags that may spoil a measurement. FindHostFacts gathers
 * the facts. ScoreHost and SpoilersOf only read the findings, so either can run on findings built
 * by hand.
 */
#include "diag/host_check.h"

#include <cstdio>

#include "diag/traffic_meter.h"
#include "util/system_load.h"

namespace diag {
namespace {

// An adapter counts as active only when it is up and has a gateway, and every adapter query below
// uses this test.
bool Active(const util::AdapterInfo& adapter) { return adapter.up && !adapter.gateway.empty(); }

// Points a Wi-Fi link costs at signal quality s.
int WifiDeduction(int s) {
  // Better quality costs fewer points: 95 costs 7, 80 costs 12, 70 costs 16, and anything at or
  // below 60 costs 25.
  if (s > 90) return 7;
  if (s > 75) return 12;
  if (s > 60) return 16;
  return 25;
}

}  // namespace

bool WeakWifi(const HostFindings& findings) { return findings.wireless && findings.signal <= 90; }

bool BusyCpu(const HostFindings& findings) { return findings.cpu_load > 70; }

Spoilers SpoilersOf(const HostFindings& findings, std::uint32_t traffic_rate) {
  return Spoilers{WeakWifi(findings), BusyCpu(findings), traffic_rate >= kBusyLineRate};
}

bool HasActiveWireless(const std::vector<util::AdapterInfo>& adapters) {
  for (const util::AdapterInfo& adapter : adapters) {
    // One matching adapter is enough, so the loop returns at the first one.
    if (adapter.interface_type == 71 && Active(adapter)) return true;
  }
  return false;
}

std::string ActiveGatewayText(const std::vector<util::AdapterInfo>& adapters, std::FILE* debug) {
  std::string gateway;
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    if (debug) std::fprintf(debug, "Metric %zu:%u  %s\r\n", i, adapters[i].ipv4_metric, adapters[i].gateway.c_str());
    // The loop never breaks, so a later active adapter overwrites an earlier one and the last
    // active adapter in list order wins.
    if (Active(adapters[i])) gateway = adapters[i].gateway;
  }
  return gateway;
}

std::string ActiveDnsText(const std::vector<util::AdapterInfo>& adapters) {
  std::string dns;
  for (const util::AdapterInfo& adapter : adapters) {
    if (Active(adapter) && !adapter.dns_servers.empty()) dns = adapter.dns_servers.front();
  }
  return dns;
}

HostVerdict ScoreHost(const HostFindings& findings) {
  HostVerdict verdict;
  // Penalties stack: no DNS lowers the base to 70, overload takes 20 from the base, and Wi-Fi
  // takes its deduction from what is left. Example: no DNS, CPU at 80 and signal 70 give 70 − 20 −
  // 16 = 34.
  int base = 100;
  if (findings.dns.empty()) {
    verdict.advice += kAdviceNoDns;
    base = 70;
  }
  verdict.score = base;
  if (BusyCpu(findings) || findings.memory_load > 70) {
    verdict.advice += kAdviceOverload;
    verdict.score = base - 20;
  }
  if (findings.wireless) {
    verdict.score -= WifiDeduction(findings.signal);
    if (WeakWifi(findings)) verdict.advice += kAdviceWeakWifi;
  }
  // This check comes last so that a missing gateway replaces all earlier advice and forces the
  // score to 0.
  if (findings.gateway.empty()) {
    verdict.advice = kAdviceNoGateway;
    verdict.score = 0;
  }
  return verdict;
}

HostFindings FindHostFacts(const std::vector<util::AdapterInfo>& adapters, const std::string& root, std::FILE* debug,
                           std::chrono::milliseconds cpu_sample) {
  HostFindings findings;
  findings.adapter_count = static_cast<int>(adapters.size());
  if (debug) std::fprintf(debug, "GetLanAdapterInfo:%d \r\n", findings.adapter_count);
  findings.wireless = HasActiveWireless(adapters);
  findings.gateway = ActiveGatewayText(adapters, debug);
  findings.dns = ActiveDnsText(adapters);
  findings.cpu_load = util::CpuLoadPercent(root, cpu_sample);
  findings.memory_load = util::MemoryLoadPercent(root);
  // The signal is read only when an active wireless adapter exists. Otherwise it stays -1, and
  // WeakWifi ignores it because it checks wireless first.
  if (findings.wireless) findings.signal = util::WifiSignalQuality(root, debug);
  return findings;
}

}  // namespace diag

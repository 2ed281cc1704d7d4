// netprobe on a chain of network namespaces beside the usual tools, in the same run:
//   the wall time of a trace (netprobe trace, traceroute -I -n, mtr -r) to the destination, and
//   the delay reported for a destination that answers echo requests 50 ms late (netprobe echo,
//   ping). Needs root, iproute2, nftables, traceroute, mtr and iputils-ping.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>

#include "support/namespace_chain.h"

namespace {

using testing_support::NamespaceChain;

constexpr int kAddedDelayMs = 50;

NamespaceChain* Chain() {
  // Removed at exit, with the responder it started.
  static std::unique_ptr<NamespaceChain> chain = []() -> std::unique_ptr<NamespaceChain> {
    if (!testing_support::NetworkNamespace::Available()) return nullptr;
    auto made = std::make_unique<NamespaceChain>();
    made->DelayEchoes(ECHO_RESPONDER, kAddedDelayMs);
    return made;
  }();
  return chain.get();
}

void RunInClient(benchmark::State& state, const std::string& command) {
  if (Chain() == nullptr) return state.SkipWithError("needs root and iproute2");
  for (auto _ : state) {
    int status = -1;
    Chain()->client().Run(command + " >/dev/null 2>&1", &status);
    if (status != 0) state.SkipWithError(("failed: " + command).c_str());
  }
}

void BM_Trace_Netprobe(benchmark::State& state) {
  RunInClient(state, std::string(NETPROBE) + " trace " + NamespaceChain::kDestination);
}
void BM_Trace_Traceroute(benchmark::State& state) {
  RunInClient(state, std::string("traceroute -I -n ") + NamespaceChain::kDestination);
}
void BM_Trace_Mtr(benchmark::State& state) {
  RunInClient(state, std::string("mtr -r -n ") + NamespaceChain::kDestination);
}
BENCHMARK(BM_Trace_Netprobe)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Trace_Traceroute)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Trace_Mtr)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Delay_Netprobe(benchmark::State& state) {
  if (Chain() == nullptr) return state.SkipWithError("needs root and iproute2");
  double delay = 0;
  for (auto _ : state) {
    std::string out = Chain()->client().Run(std::string(NETPROBE) + " --json echo " + NamespaceChain::kDestination);
    delay = nlohmann::json::parse(out).at("delay").get<double>();
  }
  state.counters["reported_ms"] = delay;
  state.counters["added_ms"] = kAddedDelayMs;
}
void BM_Delay_Ping(benchmark::State& state) {
  if (Chain() == nullptr) return state.SkipWithError("needs root and iproute2");
  double delay = 0;
  for (auto _ : state) {
    std::string out = Chain()->client().Run(std::string("ping -n -c 10 ") + NamespaceChain::kDestination);
    std::smatch average;  // rtt min/avg/max/mdev = a/b/c/d ms
    if (std::regex_search(out, average, std::regex(R"(= [\d.]+/([\d.]+)/)"))) delay = std::stod(average[1]);
  }
  state.counters["reported_ms"] = delay;
  state.counters["added_ms"] = kAddedDelayMs;
}
BENCHMARK(BM_Delay_Netprobe)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Delay_Ping)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (NamespaceChain* chain = Chain()) {
    chain->destination().Run("pkill -f echo_responder");
    delete chain;
  }
  return 0;
}

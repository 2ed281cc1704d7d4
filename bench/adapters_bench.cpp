// The cost of one adapter listing on this machine: the traffic meter asks for it every second.
#include <benchmark/benchmark.h>

#include "util/adapters.h"

namespace {

void BM_ListAdapters(benchmark::State& state) {
  std::size_t count = 0;
  for (auto _ : state) count = util::ListAdapters().size();
  state.counters["adapters"] = static_cast<double>(count);
}
BENCHMARK(BM_ListAdapters)->Unit(benchmark::kMicrosecond);

}  // namespace

// The load readers: /proc/stat, /proc/meminfo, /proc/net/wireless and the interfaces' state,
// laid out under a scratch root from the input (see scratch_tree.h).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_check.h"
#include "scratch_tree.h"
#include "util/system_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchTree tree;
  tree.LayOut(fuzz::AsText(data, size));
  if (const std::optional<util::CpuTimes> times = util::ReadCpuTimes(tree.root())) {
    const int load = util::CpuLoadBetween(util::CpuTimes{}, *times);
    FUZZ_CHECK(load >= 0 && load <= 100);
    FUZZ_CHECK(util::CpuLoadBetween(*times, *times) == 0);
  }
  const int memory = util::MemoryLoadPercent(tree.root());
  FUZZ_CHECK(memory >= 0 && memory <= 100);
  const int wifi = util::WifiSignalQuality(tree.root(), nullptr);
  FUZZ_CHECK(wifi >= -1 && wifi <= 100);
  return 0;
}

/*
 * Tests TrafficMeter, which turns successive adapter readings into a received-byte rate. Tick
 * returns 0 on the first reading. After that it returns the counter difference of the first
 * adapter that is up and has a gateway, and only when that adapter's index is unchanged and the
 * counter did not fall or start at 0.
 */
#include "diag/traffic_meter.h"

#include <gtest/gtest.h>

namespace diag {
namespace {

// Fills only the four fields the cases vary.
util::AdapterInfo Adapter(std::uint32_t index, bool up, const char* gateway, std::uint32_t received) {
  util::AdapterInfo adapter;
  adapter.index = index;
  adapter.up = up;
  adapter.gateway = gateway;
  adapter.received_bytes = received;
  return adapter;
}

TEST(TrafficMeter, RatesOnlyComparableReadingsOfTheMainAdapter) {
  struct Case {
    const char* what;
    std::vector<util::AdapterInfo> first, second;
    std::uint32_t rate;
  };
  // The main adapter: index 2, up, with a gateway.
  const auto main = [](std::uint32_t bytes) { return Adapter(2, true, "10.0.0.1", bytes); };
  // E.g. 1000 then 52200 gives 51200. A down adapter is skipped (1000 to 1500 gives 500), and of
  // two candidates only the first counts (1000 to 1100 gives 100).
  const Case cases[] = {
      {"bytes in the second", {main(1000)}, {main(52200)}, 51200},
      {"nothing received", {main(1000)}, {main(1000)}, 0},
      {"the counter went back", {main(5000)}, {main(10)}, 0},
      {"the previous counter was 0", {main(0)}, {main(700)}, 0},
      {"another adapter took over", {main(1000)}, {Adapter(3, true, "10.0.0.1", 9000)}, 0},
      {"no adapter with a gateway", {Adapter(2, true, "", 1000)}, {Adapter(2, true, "", 9000)}, 0},
      {"a down adapter is passed over",
       {Adapter(1, false, "10.9.0.1", 1), main(1000)},
       {Adapter(1, false, "10.9.0.1", 99999), main(1500)},
       500},
      {"the first of two candidates counts",
       {main(1000), Adapter(3, true, "10.1.0.1", 1)},
       {main(1100), Adapter(3, true, "10.1.0.1", 90000)},
       100},
  };
  for (const auto& c : cases) {
    // Labels every failure of this iteration with the case.
    SCOPED_TRACE(c.what);
    // A fresh meter per case, so the first Tick always has nothing to compare with.
    TrafficMeter meter;
    EXPECT_EQ(meter.Tick(c.first), 0u) << "the first reading has nothing to compare with";
    EXPECT_EQ(meter.Tick(c.second), c.rate);
  }
}

}  // namespace
}  // namespace diag

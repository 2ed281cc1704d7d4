/*
 * Checks CPU, memory and Wi-Fi readings against fixture folders named after machines under
 * ZEL_FIXTURES. A missing folder ("absent") gives 0, or -1 for Wi-Fi, instead of failing. CPU load
 * is the busy share of the time that passed between two readings.
 */
#include "util/system_load.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace util {
namespace {

std::string Fixture(const std::string& machine) { return std::string(ZEL_FIXTURES) + "/" + machine; }

TEST(CpuLoad, BusyShareOfTheTimeBetweenTwoReadings) {
  auto times = ReadCpuTimes(Fixture("wired"));
  ASSERT_TRUE(times.has_value());
  EXPECT_EQ(times->busy, 1500u);  // user + system; idle and iowait are not busy
  EXPECT_EQ(times->total, 10000u);

  struct Case {
    CpuTimes first, second;
    int load;
  };
  // Load is the busy difference times 100 over the total difference, truncated: 999 * 100 / 1000
  // gives 99. A busy count that falls, or a total that does not grow, gives 0.
  const Case cases[] = {
      {{0, 0}, {50, 100}, 50},     {{100, 1000}, {1099, 2000}, 99},  // truncated, not rounded
      {{0, 0}, {100, 100}, 100},   {{500, 1000}, {400, 2000}, 0},    // counters that went back
      {{10, 1000}, {20, 1000}, 0},                                    // no time passed
  };
  for (const Case& c : cases) EXPECT_EQ(CpuLoadBetween(c.first, c.second), c.load);

  EXPECT_EQ(CpuLoadPercent(Fixture("absent"), std::chrono::milliseconds(1)), 0);
  // Both readings come from the same unchanged file, so no time passes between them.
  EXPECT_EQ(CpuLoadPercent(Fixture("wired"), std::chrono::milliseconds(1)), 0);  // the same reading twice
}

TEST(MemoryLoad, UsedShareOfPhysicalMemory) {
  EXPECT_EQ(MemoryLoadPercent(Fixture("wired")), 50);
  EXPECT_EQ(MemoryLoadPercent(Fixture("absent")), 0);
}

TEST(WifiSignalQuality, TheConnectedInterfaceScaledTo100) {
  std::FILE* dump = std::tmpfile();
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(WifiSignalQuality(Fixture("odd"), dump), 50);  // link 35 of 70
  EXPECT_EQ(WifiSignalQuality(Fixture("wired"), dump), -1);  // listed, but not connected
  EXPECT_EQ(WifiSignalQuality(Fixture("absent"), dump), -1);
  // The three calls wrote their listings into the dump; rewinding reads them back, and only the
  // start is checked.
  std::rewind(dump);
  char text[1024] = {};
  text[std::fread(text, 1, sizeof text - 1, dump)] = '\0';
  std::fclose(dump);
  EXPECT_THAT(text, ::testing::StartsWith("Num Entries: 1\n  Interface Index[0]:\t 0\n  Interface Description[0]: wlan0\n"
                                          "  Interface State[0]:\t Connected\n    Signal Quality:\t 50\n"));
}

}  // namespace
}  // namespace util

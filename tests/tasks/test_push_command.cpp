/*
 * Checks the push command helpers separately. ParsePushCommand turns one JSON line into a type and
 * a value kept as text, or refuses the line. DelayTaskSeconds maps an uptime to a delay, and
 * UptimeMilliseconds reads the time since boot.
 */
#include "tasks/push_command.h"

#include <time.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tasks {
namespace {

TEST(ParsePushCommand, ReadsTypeAndValueAsTexts) {
  struct Case {
    std::string line;
    std::optional<std::pair<std::string, std::string>> command;
  };
  const Case cases[] = {
      {R"({"type":"pushtask","value":"http://web.campus.test:8000/dad-ozo/task.php?t=push&id=3"})",
       std::pair{"pushtask", "http://web.campus.test:8000/dad-ozo/task.php?t=push&id=3"}},
      {R"({"value":"U","type":"delaytask","extra":[1,2]})", std::pair{"delaytask", "U"}},
      {R"( {"type" : "reconfig", "value" : ""} )", std::pair{"reconfig", ""}},
      {R"({"type":"Pushtask","value":"\u4f18"})", std::pair{"Pushtask", "\xE4\xBC\x98"}},
      {R"({"type":"pushtask"})", std::nullopt},
      {R"({"value":"U"})", std::nullopt},
      {R"({"type":"pushtask","value":3})", std::nullopt},
      {R"({"type":null,"value":"U"})", std::nullopt},
      {R"(["type","pushtask"])", std::nullopt},
      {R"("pushtask")", std::nullopt},
      {R"({"type":"pushtask","value":"U")", std::nullopt},
      {R"({"type":"pushtask","value":"U"} trailing)", std::nullopt},
      {"", std::nullopt},
      {"{\"type\":\"pushtask\",\"value\":\"\xFF\"}", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<PushCommand> command = ParsePushCommand(c.line);
    ASSERT_EQ(command.has_value(), c.command.has_value()) << c.line;
    if (!command) continue;
    EXPECT_EQ(command->type, c.command->first) << c.line;
    EXPECT_EQ(command->value, c.command->second) << c.line;
  }
}

TEST(DelayTaskSeconds, IsTheUptimeInMillisecondsModulo1800) {
  // The last case is a plain unsigned remainder with no overflow: 2^64 - 1 modulo 1800 is 15.
  const std::pair<std::uint64_t, int> cases[] = {
      {1801, 1}, {3599, 1799}, {1800, 0}, {0, 0}, {1799, 1799}, {18446744073709551615ull, 15},
  };
  for (const auto& [uptime, delay] : cases) EXPECT_EQ(DelayTaskSeconds(uptime), delay) << uptime;
}

TEST(UptimeMilliseconds, CountsFromTheSystemsStart) {
  timespec before{};
  clock_gettime(CLOCK_BOOTTIME, &before);
  const std::uint64_t uptime = UptimeMilliseconds();
  timespec after{};
  clock_gettime(CLOCK_BOOTTIME, &after);
  // Both samples are truncated to whole milliseconds, so the reading must lie between the two
  // CLOCK_BOOTTIME values taken around the call.
  EXPECT_GE(uptime, static_cast<std::uint64_t>(before.tv_sec) * 1000 + before.tv_nsec / 1000000);
  EXPECT_LE(uptime, static_cast<std::uint64_t>(after.tv_sec) * 1000 + after.tv_nsec / 1000000);
}

}  // namespace
}  // namespace tasks

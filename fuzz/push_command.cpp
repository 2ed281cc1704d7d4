// The orders the server pushes over the realtime channel, one JSON line each.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "fuzz_check.h"
#include "tasks/push_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = fuzz::AsText(data, size);
  if (const auto command = tasks::ParsePushCommand(line)) {
    // Both strings came out of the line, so neither can be longer than it.
    FUZZ_CHECK(command->type.size() <= line.size() && command->value.size() <= line.size());
  }
  std::uint64_t uptime = 0;
  std::memcpy(&uptime, data, std::min(size, sizeof uptime));
  const int delay = tasks::DelayTaskSeconds(uptime);
  FUZZ_CHECK(delay >= 0 && delay < 1800);
  return 0;
}

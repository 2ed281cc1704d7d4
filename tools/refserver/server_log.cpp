#include "refserver/server_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace refserver {

void LogLine(std::string_view text) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // One write per line, so lines of a busy server never mix with anything else on stderr.
  const std::string line = std::string("[") + stamp + "] " + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace refserver

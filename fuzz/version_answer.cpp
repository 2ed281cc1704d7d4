// The web server's answer to the update check, and the comparison of its version with ours.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/version_answer.h"
#include "fuzz_check.h"

namespace {

std::string VersionText(const std::array<std::uint16_t, 4>& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
         std::to_string(version[3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first eight bytes, when there are that many, are the running version.
  std::array<std::uint16_t, 4> running{1, 0, 0, 0};
  if (size >= 8) {
    for (std::size_t i = 0; i < 4; ++i) running[i] = static_cast<std::uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
  }
  const std::string_view body = fuzz::AsText(data, size);
  if (const auto answer = config::ParseVersionAnswer(body)) {
    FUZZ_CHECK(!answer->version.empty() || !config::IsNewerVersion(answer->version, running));
  }
  // Our own version is never newer than itself; one more in its last piece always is.
  FUZZ_CHECK(!config::IsNewerVersion(VersionText(running), running));
  if (running[3] < 65535) {
    std::array<std::uint16_t, 4> next = running;
    ++next[3];
    FUZZ_CHECK(config::IsNewerVersion(VersionText(next), running));
  }
  return 0;
}

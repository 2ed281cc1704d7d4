// deploy.ini, the campus's own settings beside the executable.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <sstream>

#include "fuzz_check.h"
#include "util/deployment.h"

namespace {

// Accepts digits only, then measures the text without its leading zeros, so "00080" is read as 80.
// An all-zero text such as "0" leaves nothing and is refused. More than five significant digits is
// refused before std::stoi runs, and so is anything above 65535, such as "65536".
bool IsPort(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  return !digits.empty() && digits.size() <= 5 && std::stoi(digits) <= 65535;
}

// A host here is any non-empty text with no space, tab or slash.
bool IsHost(const std::string& text) { return !text.empty() && text.find_first_of(" \t/") == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::ostringstream errors;
  // Problems the parser reports go to `errors`, which is never read. The checks below must hold
  // for whatever result comes back.
  const util::Deployment deployment = util::ParseDeployment(fuzz::AsText(data, size), "deploy.ini", errors);
  // Whatever the file held, every value is one the client can use as a C string.
  for (const std::string* value : {&deployment.web_host, &deployment.web_port, &deployment.realtime_host,
                                   &deployment.realtime_port, &deployment.carrier_resolver,
                                   &deployment.default_destination, &deployment.update_key}) {
    FUZZ_CHECK(!fuzz::HasControlCharacter(*value));
  }
  // All three hosts must be non-empty, so even a file that omits them must yield some value.
  FUZZ_CHECK(IsHost(deployment.web_host) && IsHost(deployment.realtime_host) &&
             IsHost(deployment.default_destination));
  FUZZ_CHECK(IsPort(deployment.web_port) && IsPort(deployment.realtime_port));
  // An empty resolver passes. Otherwise only digits and dots may appear.
  FUZZ_CHECK(deployment.carrier_resolver.find_first_not_of("0123456789.") == std::string::npos);
  // No key, or exactly one that parses.
  FUZZ_CHECK(deployment.update_key.empty() ||
             (deployment.update_key.size() == 64 &&
              deployment.update_key.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos));
  return 0;
}

// The web server's account document and the label made of it.
#include <cstddef>
#include <cstdint>

#include "config/account_answer.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::AsText(data, size);
  const config::AccountAnswer answer = config::ParseAccountAnswer(body);
  if (answer.level) {
    // A present level lies in 1 to 10 and names its image, for example level 3 gives
    // img\level3.png.
    FUZZ_CHECK(answer.level->level >= 1 && answer.level->level <= 10);
    FUZZ_CHECK(answer.level->image == "img\\level" + std::to_string(answer.level->level) + ".png");
  }
  if (answer.info) config::AccountLabel(*answer.info, "uid");
  // The level must be in range for any body at all, even one that has no level element.
  const int level = config::LevelOf(body);
  FUZZ_CHECK(level >= 1 && level <= 10);
  return 0;
}

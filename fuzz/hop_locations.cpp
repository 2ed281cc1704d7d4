// The server's answer to the hop lookup: one location per hop, split at "|" or ",".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "ui/trace_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer = fuzz::AsText(data, size);
  const std::vector<std::string> pieces = ui::HopLocationPieces(answer);
  std::string joined;
  for (const std::string& piece : pieces) {
    FUZZ_CHECK(!piece.empty());
    FUZZ_CHECK(piece.find_first_of(",|") == std::string::npos);
    FUZZ_CHECK(fuzz::IsValidUtf8(piece));  // each becomes a label's text
    joined += piece;
  }
  // Only the first 4095 bytes are read; an invalid byte becomes at most a 3-byte U+FFFD.
  FUZZ_CHECK(joined.size() <= 3 * 4095);
  // Plain ASCII loses nothing but its separators.
  const std::string_view read = answer.substr(0, 4095);
  if (std::all_of(read.begin(), read.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string expected;
    std::copy_if(read.begin(), read.end(), std::back_inserter(expected), [](char c) { return c != ',' && c != '|'; });
    FUZZ_CHECK(joined == expected);
  }
  return 0;
}

// The text conversions every server document passes through.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);

  const std::string narrow = util::Utf8ToNarrow(text);
  // Whatever the input, the result must be valid UTF-8.
  FUZZ_CHECK(fuzz::IsValidUtf8(narrow));
  const std::string_view unmarked = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
  // Input that is already valid, once a leading byte-order mark is dropped, must come out byte for
  // byte.
  if (fuzz::IsValidUtf8(unmarked)) FUZZ_CHECK(narrow == unmarked);
  // Each broken byte becomes at most one U+FFFD (three bytes).
  FUZZ_CHECK(narrow.size() <= 3 * unmarked.size());

  // Pairs of input bytes become UTF-16 units in host byte order. An odd last byte is left out, so
  // 5 bytes give 2 units.
  std::u16string wide(size / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * 2);
  const std::string from_wide = util::WideToNarrow(wide);
  FUZZ_CHECK(fuzz::IsValidUtf8(from_wide));
  FUZZ_CHECK(from_wide.size() <= 3 * wide.size());

  // Each piece must be non-empty, free of dots, and at most 1023 bytes.
  for (const std::string& piece : util::SplitOnDots(text)) {
    FUZZ_CHECK(!piece.empty() && piece.find('.') == std::string::npos && piece.size() <= 1023);
  }
  return 0;
}

#pragma once
// Case-blind comparison for the toolkit's ASCII names: attribute and kind names, skin paths.
// Bytes outside A-Z, including every byte of a multi-byte UTF-8 character, stay as they are.

#include <string>
#include <string_view>

namespace uikit {

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace uikit

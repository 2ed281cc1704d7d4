#pragma once
// Text conversions shared by the whole client. Every text inside the client is a narrow
// string in the system code page, which on Linux is UTF-8; server documents arrive as UTF-8
// that may carry a byte-order mark or broken sequences.

#include <string>
#include <string_view>
#include <vector>

namespace util {

// UTF-16 to the system code page. An unpaired surrogate becomes U+FFFD.
std::string WideToNarrow(std::u16string_view wide);

// Drops a leading byte-order mark and replaces every invalid UTF-8 sequence with U+FFFD,
// so the result is always valid UTF-8.
std::string Utf8ToNarrow(std::string_view utf8);

// The non-empty pieces between the dots of at most the first 1023 characters, in order.
std::vector<std::string> SplitOnDots(std::string_view text);

// The text without blanks, tabs and carriage returns at either end ("key = value" lines).
std::string_view TrimBlanks(std::string_view text);

// The text for a log line: control characters (a NUL, a line break) as \xNN, so that a text
// from outside can neither cut the line short nor forge one of its own.
std::string EscapeControls(std::string_view text);

}  // namespace util

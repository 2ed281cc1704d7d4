/*
 * Converts text into the client's narrow UTF-8 form, and splits, trims and escapes it.
 * WideToNarrow joins surrogate pairs into code points and encodes them with AppendUtf8.
 * Utf8ToNarrow validates instead of decoding: SequenceLength and SecondByteFits decide how many
 * bytes of each sequence are well formed, and good sequences are copied unchanged. SplitOnDots,
 * TrimBlanks and EscapeControls work byte by byte, with no notion of code points.
 */
#include "util/text.h"

#include <cstdint>
#include <cstdio>

namespace util {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kSplitLimit = 1023;

// Chooses one to four bytes by range; the callers here pass only values up to U+10FFFF, and never
// surrogates. Example: U+00E9 falls in the two-byte range and becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence a lead byte announces, or 0 when it can lead none.
std::size_t SequenceLength(std::uint8_t lead) {
  // C0 and C1 are refused because they could only start overlong two-byte forms, and F5 and above
  // because they would pass U+10FFFF; a lone continuation byte also gives 0.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range that keeps a sequence short of overlongs, surrogates and values
// past U+10FFFF; checking it first lets a broken sequence be replaced by exactly one U+FFFD
// for its longest valid prefix.
bool SecondByteFits(std::uint8_t lead, std::uint8_t second) {
  switch (lead) {
    // E0 needs A0 or above against overlongs, ED stops at 9F to leave out surrogates, F0 needs 90
    // or above, and F4 stops at 8F to stay at or below U+10FFFF.
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return IsContinuation(second);
  }
}

}  // namespace

std::string WideToNarrow(std::u16string_view wide) {
  std::string out;
  // One unit never yields more than three bytes (a pair of two units yields four), so this reserve
  // covers the worst case.
  out.reserve(wide.size() * 3);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t unit = wide[i];
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    // A high surrogate pairs only with a low one right after it. Example: D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      char32_t next = wide[++i];
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
    } else if (high || low) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::string Utf8ToNarrow(std::string_view utf8) {
  // Only a mark at the very start is dropped; one later in the text is kept as an ordinary
  // character.
  if (utf8.starts_with(kByteOrderMark)) utf8.remove_prefix(kByteOrderMark.size());
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<std::uint8_t>(utf8[i]);
    std::size_t length = SequenceLength(lead);
    if (length == 1) {
      out += utf8[i++];
      continue;
    }
    std::size_t valid = 0;  // bytes of the sequence that are well formed so far
    if (length != 0) {
      valid = 1;
      // Only the second byte is checked against the lead's own range; the later ones need only be
      // continuation bytes.
      if (i + 1 < utf8.size() && SecondByteFits(lead, static_cast<std::uint8_t>(utf8[i + 1]))) {
        valid = 2;
        while (valid < length && i + valid < utf8.size() &&
               IsContinuation(static_cast<std::uint8_t>(utf8[i + valid]))) {
          ++valid;
        }
      }
    }
    if (length != 0 && valid == length) {
      out.append(utf8.substr(i, length));
      i += length;
    } else {
      // One replacement covers the whole well-formed prefix: E2 82 followed by A gives one U+FFFD
      // and then A. A byte that leads nothing (valid 0) is replaced on its own, and so is a
      // sequence cut short at the end.
      out += "\xEF\xBF\xBD";
      i += valid == 0 ? 1 : valid;
    }
  }
  return out;
}

std::vector<std::string> SplitOnDots(std::string_view text) {
  // The limit counts bytes, and a dot beyond it never splits anything.
  text = text.substr(0, kSplitLimit);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // The loop runs once more after the last dot, when start equals the size, so the final piece is
  // taken; leading, trailing or doubled dots yield no empty pieces, so "a..b." gives a and b.
  while (start <= text.size()) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    if (dot > start) pieces.emplace_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  return pieces;
}

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // The result points into the caller's text, which must outlive it; line feeds do not count as
  // blanks here.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string EscapeControls(std::string_view text) {
  std::string shown;
  for (char c : text) {
    // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays whole; a line feed becomes
    // \x0A, four characters that fit the five-byte buffer with its terminator.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace util

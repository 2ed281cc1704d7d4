/*
 * Turns attribute values into typed values. ParseInt trims spaces and tabs and needs
 * std::from_chars to read all the rest; ParsePixels bounds it, and rectangles, edges and sizes
 * read comma-separated ParsePixels pieces. Colours, flags and alignment words have rules of their
 * own, and a descriptor is read as an attribute list. Each parser fails whole rather than return
 * part of a value.
 */
#include "uikit/attribute_values.h"

#include <charconv>
#include <vector>

#include "uikit/ascii_case.h"
#include "uikit/attribute_list.h"

namespace uikit {
namespace {

// Only spaces and tabs go, so a value ending in a line break fails.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Comma-separated pixel values; nothing when any piece is not one.
std::optional<std::vector<int>> ParsePixelList(std::string_view value) {
  std::vector<int> numbers;
  for (;;) {
    // Each piece is trimmed on its own, so "1, 2" reads as {1, 2}; an empty piece, as in "1,,2",
    // "1," or an empty value, fails the list.
    std::size_t comma = value.find(',');
    auto number = ParsePixels(value.substr(0, comma));
    if (!number) return std::nullopt;
    numbers.push_back(*number);
    if (comma == std::string_view::npos) return numbers;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

std::optional<int> ParseInt(std::string_view value) {
  value = Trim(value);
  // from_chars takes no "+" but does take "-": after a "+" only a digit may follow.
  if (value.starts_with('+')) {
    value.remove_prefix(1);
    // Without this check "+-5" would reach from_chars as "-5" and pass.
    if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
  }
  int number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // An int overflow is reported as an error, so "99999999999" fails instead of wrapping, and
  // trailing text such as "12px" fails too.
  if (value.empty() || error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return number;
}

std::optional<int> ParsePixels(std::string_view value) {
  std::optional<int> number = ParseInt(value);
  if (!number || *number < -kMaxPixels || *number > kMaxPixels) return std::nullopt;
  return number;
}

std::optional<bool> ParseBool(std::string_view value) {
  value = Trim(value);
  if (EqualsIgnoringCase(value, "true") || value == "1") return true;
  if (EqualsIgnoringCase(value, "false") || value == "0") return false;
  return std::nullopt;
}

std::optional<Color> ParseColor(std::string_view value) {
  value = Trim(value);
  if (value.starts_with('#')) {
    value.remove_prefix(1);
  } else if (value.starts_with("0x") || value.starts_with("0X")) {
    value.remove_prefix(2);
  }
  if (value.size() != 6 && value.size() != 8) return std::nullopt;
  std::uint32_t argb = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), argb, 16);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  // Six digits leave the alpha byte zero, so it is set here: "#336699" becomes 0xFF336699.
  if (value.size() == 6) argb |= 0xFF000000u;
  return Color{argb};
}

std::optional<Rect> ParseRect(std::string_view value) {
  auto numbers = ParsePixelList(value);
  if (!numbers || numbers->size() != 4) return std::nullopt;
  return Rect{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
}

std::optional<Edges> ParseEdges(std::string_view value) {
  auto numbers = ParsePixelList(value);
  if (!numbers) return std::nullopt;
  // "5" means {5, 5, 5, 5}; two or three numbers fail.
  if (numbers->size() == 1) return Edges{(*numbers)[0], (*numbers)[0], (*numbers)[0], (*numbers)[0]};
  if (numbers->size() != 4) return std::nullopt;
  return Edges{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
}

std::optional<Size> ParseSize(std::string_view value) {
  auto numbers = ParsePixelList(value);
  if (!numbers || numbers->size() != 2) return std::nullopt;
  return Size{(*numbers)[0], (*numbers)[1]};
}

std::optional<TextAlign> ParseTextAlign(std::string_view value) {
  TextAlign align;
  bool any = false;
  std::size_t at = 0;
  // Words split at any run of blanks and commas. A later word wins on its axis ("left right" is
  // right), and an axis not named keeps its default, so "top" gives left and top.
  while (at < value.size()) {
    std::size_t end = value.find_first_of(" ,\t", at);
    if (end == std::string_view::npos) end = value.size();
    std::string_view word = value.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (EqualsIgnoringCase(word, "left")) {
      align.horizontal = TextAlign::kLeft;
    } else if (EqualsIgnoringCase(word, "center")) {
      align.horizontal = TextAlign::kCenter;
    } else if (EqualsIgnoringCase(word, "right")) {
      align.horizontal = TextAlign::kRight;
    } else if (EqualsIgnoringCase(word, "top")) {
      align.vertical = TextAlign::kTop;
    } else if (EqualsIgnoringCase(word, "vcenter")) {
      align.vertical = TextAlign::kVCenter;
    } else if (EqualsIgnoringCase(word, "bottom")) {
      align.vertical = TextAlign::kBottom;
    } else {
      return std::nullopt;
    }
    any = true;
  }
  // A value with no word, such as "" or " , ", fails like one with an unknown word.
  if (!any) return std::nullopt;
  return align;
}

std::optional<ImageDescriptor> ParseImage(std::string_view value) {
  std::string_view trimmed = Trim(value);
  // A descriptor always names its parts with quoted values; anything else is a file name.
  if (trimmed.find("='") == std::string_view::npos && trimmed.find("=\"") == std::string_view::npos) {
    return ImageDescriptor{std::string(trimmed), std::nullopt, std::nullopt};
  }
  AttributeList parts = ParseAttributeList(trimmed);
  if (!parts.complete) return std::nullopt;
  ImageDescriptor image;
  for (const Attribute& part : parts.attributes) {
    // Part names match exactly, case included; parts with other names are skipped.
    if (part.name == "file") {
      image.file = part.value;
    } else if (part.name == "source" || part.name == "dest") {
      auto rect = ParseRect(part.value);
      if (!rect) return std::nullopt;
      (part.name == "source" ? image.source : image.dest) = *rect;
    }
  }
  // A descriptor without a file part, or with file='', fails, unlike an empty bare value.
  if (image.file.empty()) return std::nullopt;
  return image;
}

}  // namespace uikit

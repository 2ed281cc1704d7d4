#pragma once
// The value syntaxes of attributes: numbers, flags, rectangles, colours as AARRGGBB, text
// alignment and image descriptors. Each parser takes the whole value and returns nothing when
// the value is malformed, so that the caller can report it with the control's name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "uikit/geometry.h"

namespace uikit {

// 0xAARRGGBB. Six digits mean an opaque colour.
struct Color {
  std::uint32_t argb = 0;

  std::uint8_t alpha() const { return static_cast<std::uint8_t>(argb >> 24); }
  std::uint8_t red() const { return static_cast<std::uint8_t>(argb >> 16); }
  std::uint8_t green() const { return static_cast<std::uint8_t>(argb >> 8); }
  std::uint8_t blue() const { return static_cast<std::uint8_t>(argb); }
  friend bool operator==(const Color&, const Color&) = default;
};

// Where a picture comes from and where it goes. `file` is a skin path as written ("img\\x.png");
// `source` cuts a part out of the picture, `dest` places it inside the control. Without them
// the whole picture fills the control.
struct ImageDescriptor {
  std::string file;
  std::optional<Rect> source;
  std::optional<Rect> dest;

  bool empty() const { return file.empty(); }
  friend bool operator==(const ImageDescriptor&, const ImageDescriptor&) = default;
};

struct TextAlign {
  enum Horizontal { kLeft, kCenter, kRight };
  enum Vertical { kTop, kVCenter, kBottom };
  Horizontal horizontal = kLeft;
  Vertical vertical = kVCenter;
  friend bool operator==(const TextAlign&, const TextAlign&) = default;
};

// A decimal integer, optionally signed, with nothing else around it but blanks.
std::optional<int> ParseInt(std::string_view value);
// The farthest a layout may place or size anything, in pixels either way: beyond any screen,
// and small enough that a layout's sums of such values stay far inside an int.
inline constexpr int kMaxPixels = 16384;
// A ParseInt from -kMaxPixels to kMaxPixels: a coordinate, a length or a distance.
std::optional<int> ParsePixels(std::string_view value);
// "true" or "false" in any case, or "1" and "0".
std::optional<bool> ParseBool(std::string_view value);
// Eight (AARRGGBB) or six (RRGGBB, opaque) hexadecimal digits, optionally after "#" or "0x".
std::optional<Color> ParseColor(std::string_view value);
// Rectangles, edges and sizes are pixel values (ParsePixels), separated by commas.
// "left,top,right,bottom".
std::optional<Rect> ParseRect(std::string_view value);
// "left,top,right,bottom", or one number for all four sides.
std::optional<Edges> ParseEdges(std::string_view value);
// "width,height".
std::optional<Size> ParseSize(std::string_view value);
// Words among left, center, right, top, vcenter and bottom, separated by blanks or commas.
std::optional<TextAlign> ParseTextAlign(std::string_view value);
// A bare file name ("img\\ping.png") or a descriptor "file='…' source='l,t,r,b' dest='l,t,r,b'"
// whose parts are an attribute list; other parts of a descriptor are ignored. An empty value
// is the empty image (no picture).
std::optional<ImageDescriptor> ParseImage(std::string_view value);

}  // namespace uikit

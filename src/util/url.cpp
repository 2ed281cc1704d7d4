/*
 * Splits a URL into scheme, host, port and path with plain searches, the Url struct's defaults
 * filling any part the text lacks, and percent-encodes query values byte by byte.
 */
#include "util/url.h"

namespace util {

Url ParseUrl(std::string_view text) {
  Url url;
  std::string_view rest = text;
  // The scheme text is kept as found; only https changes the default port, and a port written
  // after the host overrides it either way.
  if (std::size_t scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
    url.scheme = text.substr(0, scheme_end);
    rest = text.substr(scheme_end + 3);
    if (url.scheme == "https") url.port = "443";
  }
  // A colon anywhere in the rest ends the host, even one inside the path: h/a:b gives host h/a and
  // port b.
  if (std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    url.host = rest.substr(0, colon);
    std::size_t slash = rest.find('/', colon + 1);
    // The port runs from the colon to the next slash or to the end, so h: gives an empty port.
    url.port = rest.substr(colon + 1, slash == std::string_view::npos ? std::string_view::npos : slash - colon - 1);
    if (slash != std::string_view::npos) url.path = rest.substr(slash);
  } else if (std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    url.host = rest.substr(0, slash);
    url.path = rest.substr(slash);
  } else {
    url.host = rest;
  }
  return url;
}

std::string PercentEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : value) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      // High nibble, then low, in uppercase hex: a blank (0x20) becomes %20, and the byte 0xE6
      // becomes %E6.
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

}  // namespace util

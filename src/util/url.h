#pragma once
// URLs as the client splits them: no validation, the first ":" anywhere ends the host, the
// path keeps the query, and the port stays a text for the name lookup.
//   "zel://h:9000"          -> zel, h, 9000, /
//   "h:8000/a/b.php?x=1"    -> http, h, 8000, /a/b.php?x=1
//   "h/a/b"                 -> http, h, 80, /a/b
//   "https://h/a"           -> https, h, 443, /a

#include <string>
#include <string_view>

namespace util {

struct Url {
  std::string scheme = "http";
  std::string host;
  std::string port = "80";
  std::string path = "/";
};

Url ParseUrl(std::string_view text);

// A value for a query: every byte but letters, digits and "-._~" as %XX, so a typed "&", "="
// or blank can neither add nor cut a parameter.
std::string PercentEncode(std::string_view value);

}  // namespace util

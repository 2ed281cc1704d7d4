#pragma once
// The values a campus sets for its own installation: which servers the client talks to and
// which points the segment test measures. The compiled-in values are loopback, so a build
// never contacts anything by accident; the installation's deploy.ini overrides them.
//
// deploy.ini holds "key = value" lines; blank lines and lines starting with "#" or ";" are
// skipped. A line that cannot be used (an unknown key, a malformed value, a control character
// such as a NUL anywhere in it) is reported on standard error and ignored. Switches take 0 or 1.

#include <iosfwd>
#include <string>
#include <string_view>

namespace util {

struct Deployment {
  std::string web_host = "127.0.0.1";
  std::string web_port = "8000";
  std::string realtime_host = "127.0.0.1";
  std::string realtime_port = "9000";
  std::string carrier_resolver = "127.0.0.1";  // dotted IPv4 address
  std::string default_destination = "localhost";
  std::string update_key{};  // a second key that may sign packages, 64 hex digits; empty: none
  bool web_tls = false;       // the URLs built from web_host and web_port are https://
  bool realtime_tls = false;  // the realtime channel speaks TLS
  std::string tls_ca{};       // the campus's CA file, trusted in place of the system's store
};

// Applies the lines of a deploy.ini text to the defaults; problems go to `errors`, each
// naming `source` and the line number.
Deployment ParseDeployment(std::string_view text, std::string_view source, std::ostream& errors);

// Reads the file when it exists; a missing file gives the defaults silently.
Deployment LoadDeployment(const std::string& path, std::ostream& errors);

// The layout's deploy.ini (beside the executable, or /etc/zel), problems reported on standard error.
Deployment LoadDeployment();

}  // namespace util

#pragma once
// The reference server's command line: where each of its three listeners binds, where its
// database lives, and the values it hands out. Every listener binds loopback unless told
// otherwise; the admin listener never binds anything else, since it orders clients around.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace refserver {

struct ListenAddress {
  std::string host;  // numeric: 127.0.0.1, ::1, 0.0.0.0
  int port = 0;      // 0: the system picks one, printed at start

  std::string Text() const;  // host:port, IPv6 hosts in brackets
};

struct ServerOptions {
  ListenAddress web{"127.0.0.1", 8000};
  ListenAddress realtime{"127.0.0.1", 9000};
  ListenAddress admin{"127.0.0.1", 9001};
  std::string database;  // required
  bool autotask = true;   // handed out in the configuration
  int interval = 3600;    // seconds between automatic tests, handed out likewise
  std::string newest_version = "0.0.0";
  std::string package;    // file served as the update package; empty: none
  // The product keeps these; tests shorten them.
  std::chrono::milliseconds heartbeat{15000};  // between two heartbeat lines sent
  std::chrono::milliseconds deadline{40000};   // for a line from the client
};

struct ParsedOptions {
  std::optional<ServerOptions> options;  // empty: print `message` and stop
  std::string message;                   // the usage text, or what is wrong
  int exit_code = 0;                     // 0 for --help, 2 for a wrong command line
};

ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace refserver

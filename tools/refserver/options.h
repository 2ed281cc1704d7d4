#pragma once
// The reference server's command line: where each of its three listeners binds, where its
// database lives, and the values it hands out. Every listener binds loopback unless told
// otherwise; the admin listener never binds anything else, since it orders clients around.

#include <chrono>
#include <cstddef>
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
  std::chrono::milliseconds deadline{40000};   // for the login, then for each heartbeat
  // Both or neither: the web and realtime listeners speak TLS with this certificate chain and key.
  std::string tls_cert;
  std::string tls_key;
  std::string admin_token_file;  // empty: a new token at every start, beside the database
  std::size_t max_connections = 1000;  // web and realtime together; lowered to fit the descriptor limit
  std::size_t max_per_address = 128;
  std::size_t max_upload = 1024 * 1024;          // bytes in one request body
  std::size_t upload_quota = 32 * 1024 * 1024;   // bytes of results per client address and hour
  std::chrono::milliseconds refused_log{60000};  // how often refused connections are counted in the log
};

struct ParsedOptions {
  std::optional<ServerOptions> options;  // empty: print `message` and stop
  std::string message;                   // the usage text, or what is wrong
  int exit_code = 0;                     // 0 for --help, 2 for a wrong command line
};

ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace refserver

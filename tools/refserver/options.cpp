/*
 * Turns the argument list into ServerOptions, or into a message and an exit code to stop with.
 * ParseOptions walks the words, splits "--name=value" or takes the next word as the value, finds
 * the name in the kFlags table and lets that entry's function check the value and store it. The
 * first complaint ends the parse through Wrong, and a flag given twice keeps its last value. After
 * the loop two rules across options are checked: the database is required, and the TLS certificate
 * and key come together. Listen addresses must be numeric, and the admin address must also be
 * loopback.
 */
#include "refserver/options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdint>
#include <cstring>

namespace refserver {

// Returned whole as the message of --help; the defaults it lists match the initial values in
// ServerOptions, and the ranges it implies are those passed to ApplyInteger and ApplyCount below.
const char* const kUsage =
    "usage: refserver --db FILE [--web ADDRESS:PORT] [--realtime ADDRESS:PORT] [--admin ADDRESS:PORT]\n"
    "                 [--interval SECONDS] [--autotask 0|1] [--newest-version X.Y.Z] [--package FILE]\n"
    "                 [--tls-cert FILE --tls-key FILE] [--admin-token-file FILE] [limits]\n"
    "\n"
    "A stand-in campus server for the client: the web server (registration, task lists, uploads,\n"
    "verdicts, account, version, hop locations), the realtime server, and an admin endpoint that\n"
    "pushes commands to connected clients. Everything it is told is kept in the SQLite database.\n"
    "\n"
    "  --db FILE                  the database; created when missing, kept across restarts\n"
    "  --web ADDRESS:PORT         web server (default 127.0.0.1:8000)\n"
    "  --realtime ADDRESS:PORT    realtime server (default 127.0.0.1:9000)\n"
    "  --admin ADDRESS:PORT       admin endpoint, loopback only (default 127.0.0.1:9001)\n"
    "  --interval SECONDS         period of the automatic test in the configuration (default 3600)\n"
    "  --autotask 0|1             whether clients test by themselves (default 1)\n"
    "  --newest-version X.Y.Z     the version the version check reports (default 0.0.0: none)\n"
    "  --package FILE             the update package served with it, and FILE.sig beside it\n"
    "  --heartbeat-ms N           pause between heartbeat lines (default 15000; for tests)\n"
    "  --deadline-ms N            how long a realtime client is kept before its login, and after\n"
    "                             its last heartbeat (default 40000; for tests)\n"
    "  --tls-cert FILE            certificate chain (PEM) for TLS on the web and realtime listeners\n"
    "  --tls-key FILE             its private key (PEM); without both, they speak plain TCP\n"
    "  --admin-token-file FILE    the admin token, in a file readable by its owner alone; without it\n"
    "                             a new token is written at every start to DB.admin-token (0600)\n"
    "\n"
    "limits:\n"
    "  --max-connections N        open web and realtime connections in all (default 1000, lowered\n"
    "                             to the descriptor limit less 64); more are closed at once\n"
    "  --max-per-address N        open web and realtime connections from one address (default 128)\n"
    "  --max-upload BYTES         largest request body; a larger one is answered 413 (default 1048576)\n"
    "  --upload-quota BYTES       result bytes one address may upload per hour; more is answered 429\n"
    "                             (default 33554432)\n"
    "  --refused-log-ms N         period of the log line counting refused connections (default 60000)\n"
    "  --help                     print this text\n"
    "\n"
    "Port 0 lets the system pick a free port. At start it prints one line per listener\n"
    "(\"web 127.0.0.1:8000\"), \"admin-token FILE\", and then \"ready\" on standard output; it\n"
    "logs one line per request on standard error, control characters shown as \\xNN. It ends on\n"
    "SIGINT or SIGTERM.\n"
    "\n"
    "admin endpoint (at most 8 connections; every request carries the token of DB.admin-token,\n"
    "or of --admin-token-file, in the header \"X-Admin-Token: TOKEN\"; without it: 401):\n"
    "  POST /push?uid=UID&type=pushtask|delaytask|reconfig[&value=URL]\n"
    "                             send the command to every connection of UID; without a value\n"
    "                             the server's own push task list is named\n"
    "  GET  /clients              the uids connected now, one a line\n"
    "  GET  /stored               everything stored, as JSON\n";

std::string ListenAddress::Text() const {
  const std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
  return shown + ":" + std::to_string(port);
}

namespace {

// A host is numeric when inet_pton accepts it as IPv4 or as IPv6; the 16-byte buffer fits either
// form and is thrown away.
bool IsNumericAddress(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool IsLoopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // For IPv6 only the exact text "::1" is accepted.
  return host == "::1";
}

// Succeeds only when from_chars consumed every character and the value lies in [low, high], so "",
// " 8", "+8", "8x" and numbers outside the range all fail.
bool ParseInteger(const std::string& text, long long low, long long high, long long& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// "127.0.0.1:8000" or "[::1]:8000"; the reason when it is neither.
std::string ParseListenAddress(const std::string& text, ListenAddress& address) {
  // rfind takes the last colon, so the colons of an IPv6 host stay in it: "[::1]:8000" splits at
  // index 5 into "[::1]" and "8000", and the brackets are then stripped to "::1".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return "\"" + text + "\" is not ADDRESS:PORT";
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  long long port = 0;
  // The port is checked before the host, so a text with both parts wrong reports the port; port 0
  // is allowed and lets the system choose.
  if (!ParseInteger(text.substr(colon + 1), 0, 65535, port)) {
    return "\"" + text + "\": the port must be a number from 0 to 65535";
  }
  if (!IsNumericAddress(host)) return "\"" + text + "\": the address must be numeric, such as 127.0.0.1";
  // address is written only when both parts pass; on any error it keeps its previous value.
  address = {host, static_cast<int>(port)};
  return {};
}

// One table entry: an option's full name and a function that checks its value, stores it into the
// options and returns why it is wrong, or an empty string when it is right.
struct Flag {
  const char* name;
  std::string (*apply)(const std::string& value, ServerOptions& options);
};

// Returns an empty string on success; the message names both bounds, such as "--interval needs a
// whole number from 1 to 604800".
std::string ApplyInteger(const std::string& name, const std::string& value, long long low, long long high,
                         long long& result) {
  if (ParseInteger(value, low, high, result)) return {};
  return name + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

// Parses into a long long and then narrows into a size_t field. The field is written even when the
// value is refused, but ParseOptions then returns no options at all.
std::string ApplyCount(const char* name, const std::string& value, long long low, long long high,
                       std::size_t& result) {
  long long n = 0;
  std::string why = ApplyInteger(name, value, low, high, n);
  result = static_cast<std::size_t>(n);
  return why;
}

// ParseOptions matches entries by exact name, so the order of entries does not matter.
const Flag kFlags[] = {
    {"--web", [](const std::string& v, ServerOptions& o) { return ParseListenAddress(v, o.web); }},
    {"--realtime", [](const std::string& v, ServerOptions& o) { return ParseListenAddress(v, o.realtime); }},
    {"--admin",
     [](const std::string& v, ServerOptions& o) {
       std::string why = ParseListenAddress(v, o.admin);
       // The loopback check runs only after the address has parsed, so a malformed address reports
       // its format rather than this.
       if (why.empty() && !IsLoopback(o.admin.host)) {
         why = "the admin endpoint pushes commands to clients and listens on loopback only, not " + v;
       }
       return why;
     }},
    {"--db",
     [](const std::string& v, ServerOptions& o) {
       o.database = v;
       // The path is stored as given; only an empty value, as from "--db=", is refused.
       return v.empty() ? std::string("--db needs a file name") : std::string();
     }},
    {"--interval",
     [](const std::string& v, ServerOptions& o) {
       long long n = 0;
       // From 1 second up to 86400 * 7 = 604800 seconds, one week.
       std::string why = ApplyInteger("--interval", v, 1, 86400 * 7, n);
       o.interval = static_cast<int>(n);
       return why;
     }},
    {"--autotask",
     [](const std::string& v, ServerOptions& o) {
       if (v != "0" && v != "1") return std::string("--autotask needs 0 or 1");
       o.autotask = v == "1";
       return std::string();
     }},
    {"--newest-version",
     [](const std::string& v, ServerOptions& o) {
       o.newest_version = v;
       // Any non-empty mix of digits and dots passes, such as "1.2.3"; a letter or a blank
       // anywhere refuses the value.
       const bool plain = !v.empty() && v.find_first_not_of("0123456789.") == std::string::npos;
       return plain ? std::string() : "--newest-version needs numbers joined by dots, not \"" + v + "\"";
     }},
    {"--package",
     [](const std::string& v, ServerOptions& o) {
       o.package = v;
       return v.empty() ? std::string("--package needs a file name") : std::string();
     }},
    {"--heartbeat-ms",
     [](const std::string& v, ServerOptions& o) {
       long long n = 0;
       std::string why = ApplyInteger("--heartbeat-ms", v, 1, 3600000, n);
       // From 1 ms up to 3600000 ms, one hour; --deadline-ms and --refused-log-ms below use the
       // same range.
       o.heartbeat = std::chrono::milliseconds(n);
       return why;
     }},
    {"--deadline-ms",
     [](const std::string& v, ServerOptions& o) {
       long long n = 0;
       std::string why = ApplyInteger("--deadline-ms", v, 1, 3600000, n);
       o.deadline = std::chrono::milliseconds(n);
       return why;
     }},
    {"--tls-cert",
     [](const std::string& v, ServerOptions& o) {
       o.tls_cert = v;
       return v.empty() ? std::string("--tls-cert needs a file name") : std::string();
     }},
    {"--tls-key",
     [](const std::string& v, ServerOptions& o) {
       o.tls_key = v;
       return v.empty() ? std::string("--tls-key needs a file name") : std::string();
     }},
    {"--admin-token-file",
     [](const std::string& v, ServerOptions& o) {
       o.admin_token_file = v;
       return v.empty() ? std::string("--admin-token-file needs a file name") : std::string();
     }},
    {"--max-connections",
     [](const std::string& v, ServerOptions& o) {
       // At least 1, so a limit of zero connections cannot be set here.
       return ApplyCount("--max-connections", v, 1, 1000000, o.max_connections);
     }},
    {"--max-per-address",
     [](const std::string& v, ServerOptions& o) {
       return ApplyCount("--max-per-address", v, 1, 1000000, o.max_per_address);
     }},
    {"--max-upload",
     [](const std::string& v, ServerOptions& o) {
       // At most 256 * 1024 * 1024 = 268435456 bytes in one request body.
       return ApplyCount("--max-upload", v, 1, 256LL * 1024 * 1024, o.max_upload);
     }},
    {"--upload-quota",
     [](const std::string& v, ServerOptions& o) {
       // The only count here whose lower bound is 0; the upper bound is 1 << 40 = 1099511627776
       // bytes.
       return ApplyCount("--upload-quota", v, 0, 1LL << 40, o.upload_quota);
     }},
    {"--refused-log-ms",
     [](const std::string& v, ServerOptions& o) {
       long long n = 0;
       std::string why = ApplyInteger("--refused-log-ms", v, 1, 3600000, n);
       o.refused_log = std::chrono::milliseconds(n);
       return why;
     }},
};

// Exit code 2 marks a wrong command line; the message starts with the program name and ends by
// pointing to --help.
ParsedOptions Wrong(const std::string& why) {
  return {std::nullopt, "refserver: " + why + "\n(refserver --help lists the options)\n", 2};
}

}  // namespace

// Words are handled strictly left to right, and the first error returns at once, so a later
// "--help" is never reached after a bad word.
ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  ServerOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // Checked before anything else in each word, so "--help" returns the usage even when a
    // required option such as --db is still missing.
    if (word == "--help" || word == "-h") return {std::nullopt, kUsage, 0};
    std::string name = word;
    std::optional<std::string> value;
    if (const std::size_t equals = word.find('='); word.starts_with("--") && equals != std::string::npos) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
    }
    const Flag* flag = nullptr;
    // A linear scan over kFlags; a word matching no name, including "-x" or a stray value, is an
    // unknown option.
    for (const Flag& candidate : kFlags) {
      if (name == candidate.name) flag = &candidate;
    }
    if (flag == nullptr) return Wrong("unknown option \"" + word + "\"");
    if (!value) {
      // Without '=', the value is the next word, whatever it looks like: "--db --web" stores
      // "--web" as the database and consumes both words.
      if (i + 1 == arguments.size()) return Wrong(name + " needs a value");
      value = arguments[++i];
    }
    if (std::string why = flag->apply(*value, options); !why.empty()) return Wrong(why);
  }
  // Checked after the loop because --db may appear anywhere on the line.
  if (options.database.empty()) return Wrong("--db FILE is required: the database that keeps what clients send");
  // Both empty or both set: a certificate without a key, or a key without a certificate, is
  // refused.
  if (options.tls_cert.empty() != options.tls_key.empty()) return Wrong("--tls-cert and --tls-key go together");
  return {options, {}, 0};
}

}  // namespace refserver

/*
 * Builds a Deployment from deploy.ini text, starting from the compiled-in defaults.
 * ParseDeployment screens each line for control characters, splits it at its first '=', and hands
 * the trimmed key and value to Apply. Apply looks the key up in tables of member pointers and
 * stores the value only when that key's check accepts it. Otherwise the earlier value stays and
 * the reason is written to the error stream.
 */
#include "util/deployment.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "util/package_signature.h"
#include "util/paths.h"
#include "util/text.h"

namespace util {
namespace {

bool IsPort(std::string_view text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must parse: "+80" and " 80" fail, and a number too large for int fails instead
  // of wrapping.
  return error == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

bool IsDottedAddress(std::string_view text) {
  in_addr address{};
  // Copied because inet_pton needs a NUL-terminated text, which a view need not be.
  return inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

// inet_addr's "no address" value: a resolver there makes every probe fail.
bool IsResolverAddress(std::string_view text) { return IsDottedAddress(text) && text != "255.255.255.255"; }

bool IsHost(std::string_view text) { return text.find_first_of(" \t/") == std::string_view::npos; }

bool IsPackageKey(std::string_view text) { return ParsePackageKey(text).has_value(); }

// Relative to what would depend on the working folder of whoever started the client.
bool IsAbsolutePath(std::string_view text) { return text.starts_with('/'); }

// Stores the value under its key, or says why it cannot.
std::string Apply(Deployment& deployment, std::string_view key, std::string_view value) {
  // Tested before any key lookup, so no line can set a value back to empty.
  if (value.empty()) return "empty value";
  struct Field {
    std::string_view key;
    std::string Deployment::*member;
    bool (*valid)(std::string_view);
    std::string_view expected;
  };
  static constexpr Field kFields[] = {
      {"web_host", &Deployment::web_host, IsHost, "a host name or address"},
      {"web_port", &Deployment::web_port, IsPort, "a port from 1 to 65535"},
      {"realtime_host", &Deployment::realtime_host, IsHost, "a host name or address"},
      {"realtime_port", &Deployment::realtime_port, IsPort, "a port from 1 to 65535"},
      {"carrier_resolver", &Deployment::carrier_resolver, IsResolverAddress,
       "a dotted IPv4 address of a host (255.255.255.255 is none)"},
      {"default_destination", &Deployment::default_destination, IsHost, "a host name or address"},
      {"update_key", &Deployment::update_key, IsPackageKey, "an Ed25519 public key in 64 hexadecimal digits"},
      {"tls_ca", &Deployment::tls_ca, IsAbsolutePath, "an absolute file name"},
  };
  struct Switch {
    std::string_view key;
    bool Deployment::*member;
  };
  static constexpr Switch kSwitches[] = {
      {"web_tls", &Deployment::web_tls},
      {"realtime_tls", &Deployment::realtime_tls},
  };
  // Keys match exactly, case included; switches are looked up first, then fields.
  for (const Switch& field : kSwitches) {
    if (field.key != key) continue;
    if (value != "0" && value != "1") return "\"" + std::string(value) + "\" is not 0 or 1";
    // A later line with the same key overwrites an earlier one.
    deployment.*field.member = value == "1";
    return {};
  }
  for (const Field& field : kFields) {
    if (field.key != key) continue;
    if (!field.valid(value)) return "\"" + std::string(value) + "\" is not " + std::string(field.expected);
    deployment.*field.member = std::string(value);
    return {};
  }
  return "unknown key \"" + std::string(key) + "\"";
}

// A NUL would cut a value short wherever it is used as a C string; no value needs a control
// character. Says which one, as the line itself is not printable.
std::string ControlCharacterIn(std::string_view line) {
  for (char c : line) {
    auto byte = static_cast<unsigned char>(c);
    // Tab counts as a blank; bytes from 0x80 up, such as UTF-8, pass.
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      char text[48];
      std::snprintf(text, sizeof text, "the line holds control character 0x%02X", byte);
      return text;
    }
  }
  return {};
}

}  // namespace

Deployment ParseDeployment(std::string_view text, std::string_view source, std::ostream& errors) {
  Deployment deployment;
  int number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = TrimBlanks(text.substr(0, end));
    // A last line without a newline is still read; a trailing newline adds no extra line.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    // Comments are skipped before the control check, and only whole lines are comments: web_port =
    // 80 # x gives the value "80 # x", which IsPort refuses.
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // Only the first '=' splits, so a value may itself hold '='.
    std::size_t equals = line.find('=');
    std::string problem = ControlCharacterIn(line);
    if (problem.empty()) {
      problem = equals == std::string_view::npos
                    ? "expected key = value"
                    : Apply(deployment, TrimBlanks(line.substr(0, equals)),
                            TrimBlanks(line.substr(equals + 1)));
    }
    if (!problem.empty()) errors << source << ":" << number << ": ignored: " << problem << "\n";
  }
  return deployment;
}

Deployment LoadDeployment(const std::string& path, std::ostream& errors) {
  std::ifstream file(path, std::ios::binary);
  // A file that exists but cannot be opened also gives the defaults without a message.
  if (!file) return Deployment{};
  std::ostringstream text;
  text << file.rdbuf();
  return ParseDeployment(text.str(), path, errors);
}

Deployment LoadDeployment() { return LoadDeployment(CurrentLayout().deploy_file, std::cerr); }

}  // namespace util

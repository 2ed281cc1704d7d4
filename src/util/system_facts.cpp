/*
 * Answers small questions about the host and the build: an IPv4 name lookup through getaddrinfo,
 * the version numbers compiled in as macros, and a desktop autostart entry for this executable.
 * RegisterAutorun finds its folder through AutostartFolder. It then builds the entry's Exec and
 * TryExec values with QuoteExec and EntryString, which apply the desktop entry format's two
 * escaping rules, one for quoted arguments and one for plain string values.
 */
#include "util/system_facts.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "util/paths.h"

namespace util {
namespace {

// Desktop entries reserve these inside a quoted Exec argument.
std::string QuoteExec(const std::string& path) {
  // The whole path becomes one quoted argument, so blanks in it need no escape: /opt/a b/zel gives
  // "/opt/a b/zel", and a$b becomes a\$b inside the quotes.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// A string value of the desktop entry format: its escapes, then the text.
std::string EntryString(const std::string& text) {
  // Each backslash is doubled, so a path holding a backslash followed by n keeps those two
  // characters instead of turning into a line break when read back; a real line break becomes \n
  // and keeps the entry on one line.
  std::string escaped;
  for (char c : text) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '\n') escaped += "\\n";
    else if (c == '\r') escaped += "\\r";
    else if (c == '\t') escaped += "\\t";
    else escaped += c;
  }
  return escaped;
}

std::filesystem::path AutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An XDG_CONFIG_HOME that is not absolute is ignored, and the HOME fallback is tried instead.
  if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  // Without a usable HOME as well, the result is empty and RegisterAutorun writes nothing.
  if (home == nullptr || home[0] == '\0') return {};
  return std::filesystem::path(home) / ".config" / "autostart";
}

}  // namespace

bool IsResolvable(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // The short-circuit keeps getaddrinfo from being called with an empty name, and found is freed
  // only after a successful call.
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    std::printf("gethostbyname is NULL\n");
    return false;
  }
  char text[INET_ADDRSTRLEN] = {};
  // Only the first IPv4 answer is examined; inet_ntop turns it into dotted text for the comparison
  // below.
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  std::string address = text;
  return !address.empty() && address != "0.0.0.0";
}

std::array<std::uint16_t, 4> FileVersion() {
  return {ZEL_VERSION_MAJOR, ZEL_VERSION_MINOR, ZEL_VERSION_PATCH, ZEL_VERSION_TWEAK};
}

std::string VersionText() {
  auto version = FileVersion();
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
}

void RegisterAutorun() {
  const std::filesystem::path folder = AutostartFolder();
  if (folder.empty()) return;
  const std::filesystem::path entry = folder / "zel.desktop";
  std::error_code error;
  // Also returns when the check itself fails, so an entry that cannot be seen is never
  // overwritten; an entry that exists is left as it is, whatever it holds.
  if (std::filesystem::exists(entry, error) || error) return;
  std::filesystem::create_directories(folder, error);
  std::ofstream file(entry);
  file << "[Desktop Entry]\n"
          "Type=Application\n"
          "Name=星岚校园感知\n"
          "Exec=" << QuoteExec(ExecutablePath()) << "\n"
          // Once the program is gone (the package removed), desktops skip the entry.
          "TryExec=" << EntryString(ExecutablePath()) << "\n"
          "Icon=zel\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace util

#pragma once
// Small facts about this PC and this program: whether a name resolves, the compiled-in version,
// and the start-at-login entry.

#include <array>
#include <cstdint>
#include <string>

namespace util {

// Looks the name up (IPv4). A failed lookup writes "gethostbyname is NULL" to standard output;
// an empty answer or 0.0.0.0 counts as not resolvable.
bool IsResolvable(const std::string& host);

// Major, minor, build, revision of this build.
std::array<std::uint16_t, 4> FileVersion();
// "major.minor.build".
std::string VersionText();

// Writes the desktop's autostart entry for this executable unless an entry of that name is
// already there, whatever it holds: $XDG_CONFIG_HOME/autostart/zel.desktop, or ~/.config/...
void RegisterAutorun();

}  // namespace util

/*
 * Reads versions two ways: ReadVersionText reads the server's offered text leniently, and
 * ParseManifestVersion, through StrictVersion, reads the signed manifest strictly.
 * RefusePackageVersion checks the manifest version first against the running version, then against
 * the offered one, and VersionString formats both for its refusal texts.
 */
#include "util/package_manifest.h"

#include <algorithm>
#include <charconv>

#include "util/text.h"

namespace util {
namespace {

std::optional<VersionNumbers> StrictVersion(std::string_view text) {
  VersionNumbers version{};
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Refuses an empty piece ("1..2" or a trailing dot), a sign or text after the digits, a value
    // above 65535, and a fifth piece: for "1.2.3.4.5", count is already 4 when the fifth piece
    // comes.
    if (piece.empty() || error != std::errc() || end != piece.data() + piece.size() || value > 0xFFFF ||
        count == version.size()) {
      return std::nullopt;
    }
    version[count++] = value;
    if (dot == std::string_view::npos) return version;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

VersionNumbers ReadVersionText(std::string_view text) {
  VersionNumbers version{};
  const std::vector<std::string> pieces = SplitOnDots(text);
  for (std::size_t i = 0; i < pieces.size() && i < version.size(); ++i) {
    for (char c : pieces[i]) {
      if (c < '0' || c > '9') break;
      // Capped after each digit so that a long run of digits cannot overflow; "12x" gives 12 and
      // stops at the x.
      version[i] = std::min<std::uint32_t>(version[i] * 10 + static_cast<std::uint32_t>(c - '0'), 1U << 20);
    }
  }
  return version;
}

std::optional<VersionNumbers> ParseManifestVersion(std::string_view manifest) {
  std::optional<VersionNumbers> found;
  bool twice = false;
  while (!manifest.empty()) {
    const std::size_t end = manifest.find('\n');
    const std::string_view line = TrimBlanks(manifest.substr(0, end));
    manifest = end == std::string_view::npos ? std::string_view{} : manifest.substr(end + 1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || TrimBlanks(line.substr(0, equals)) != "version") continue;
    // A second version line is remembered, so the manifest is refused even when both lines agree.
    twice = twice || found.has_value();
    found = StrictVersion(TrimBlanks(line.substr(equals + 1)));
    // One malformed version line refuses the whole manifest at once, without reading further
    // lines.
    if (!found) return std::nullopt;
  }
  if (twice) return std::nullopt;
  return found;
}

std::string RefusePackageVersion(const VersionNumbers& version, const std::array<std::uint16_t, 4>& running,
                                 std::string_view offered) {
  const VersionNumbers installed{running[0], running[1], running[2], running[3]};
  if (version <= installed) {
    return "its version " + VersionString(version) + " is not newer than the installed " + VersionString(installed);
  }
  if (version != ReadVersionText(offered)) {
    return "its version " + VersionString(version) + " is not the offered " + VersionString(ReadVersionText(offered));
  }
  return {};
}

std::string VersionString(const VersionNumbers& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
         std::to_string(version[3]);
}

}  // namespace util

#pragma once
// The web server's answer to "is there a newer client?": the newest version and where its
// package is.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace config {

struct VersionAnswer {
  std::string version;  // decimal numbers separated by "."
  std::string url;      // of the update package
};

// Nothing when the document does not parse or lacks either attribute.
std::optional<VersionAnswer> ParseVersionAnswer(std::string_view body);

// Compares the first four pieces of `version` (each its leading number, 0 without one; empty
// pieces skipped) with the running version; equal or fewer pieces is not newer.
bool IsNewerVersion(std::string_view version, const std::array<std::uint16_t, 4>& running);

}  // namespace config

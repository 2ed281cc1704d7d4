#pragma once
// The manifest inside a signed update package: `zel-package.ini` at the archive's root, with
// "key = value" lines of which `version` (one to four numbers joined by ".") is required. As it
// is covered by the signature, its version is the one a package may be installed as: newer than
// the running programs and the very version the server's answer offered, so that an old signed
// package cannot be replayed as a downgrade, nor one package be passed off as another.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {

inline constexpr std::string_view kPackageManifest = "zel-package.ini";
inline constexpr std::size_t kMaxManifestBytes = 4096;

using VersionNumbers = std::array<std::uint32_t, 4>;

// A version text as the server's answer gives it: the first four non-empty pieces, each its
// leading decimal number (0 without one); missing pieces are 0.
VersionNumbers ReadVersionText(std::string_view text);

// The manifest's `version`; nothing when it is missing, given twice, or not one to four plain
// numbers of at most 65535 each.
std::optional<VersionNumbers> ParseManifestVersion(std::string_view manifest);

// Why a package of `version` may not replace the `running` programs when the server offered
// `offered`; empty when it may.
std::string RefusePackageVersion(const VersionNumbers& version, const std::array<std::uint16_t, 4>& running,
                                 std::string_view offered);

// "1.2.3.4".
std::string VersionString(const VersionNumbers& version);

}  // namespace util

#pragma once
// Package bytes for the updater's tests, beside uikit's MakeZip.

#include <cstddef>
#include <string>

namespace update::testing {

// `size` bytes that do not compress, made from `seed`.
std::string Noise(std::size_t size, char seed);

// Flips a byte in the middle of the named entry's stored data, leaving both directories whole:
// an archive that opens cleanly and fails only when that entry is read.
std::string DamageEntry(std::string zip_bytes, const std::string& name);

}  // namespace update::testing

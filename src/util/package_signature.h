#pragma once
// Update packages are signed with Ed25519 over the whole archive; the signature travels beside
// it as 64 raw bytes (`zel.zip.sig`). The keys that may sign are the one built into the
// programs (ZEL_PACKAGE_KEY at build time) and, when the campus names one, `update_key` in
// deploy.ini. Nothing from the network ever adds a key.
//
//   std::vector<util::PackageKey> keys = util::TrustedPackageKeys(deployment);
//   if (!util::VerifyPackageSignature(archive, signature, keys)) ...;  // refuse before opening

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace util {

struct Deployment;

// The raw 32-byte Ed25519 public key.
using PackageKey = std::array<unsigned char, 32>;

inline constexpr std::size_t kPackageSignatureBytes = 64;

// 64 hexadecimal digits (either case) for the 32 bytes; nothing else.
std::optional<PackageKey> ParsePackageKey(std::string_view hex);

// The key compiled into the programs.
PackageKey BuiltInPackageKey();

// The built-in key, then deploy.ini's `update_key` when it names one.
std::vector<PackageKey> TrustedPackageKeys(const Deployment& deployment);

// True when `signature` is one of `keys`' Ed25519 signature of exactly `archive`.
bool VerifyPackageSignature(std::string_view archive, std::string_view signature, std::span<const PackageKey> keys);

}  // namespace util

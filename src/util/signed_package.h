#pragma once
// Reads a downloaded update package and tells whether it may be installed: its signature
// (`<package>.sig`) verifies with a trusted key over exactly the bytes read, and only then is
// the archive opened, from those bytes, to check every entry's name and the manifest's version.
// The client checks this before it hands over, the updater again before it installs.
//
//   std::string refusal;
//   std::optional<util::SignedPackage> package = util::LoadSignedPackage(file, keys, util::FileVersion(), offered, refusal);
//   if (!package) LOG_W("... refused: " + refusal);

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/package_manifest.h"
#include "util/package_signature.h"

namespace util {

// Far beyond any client's package; a download above it has failed.
inline constexpr std::size_t kMaxPackageBytes = std::size_t{256} << 20;

struct SignedPackage {
  std::string archive;    // the verified bytes: whatever opens the package opens these
  VersionNumbers version;  // as its manifest says
};

// zel.zip in the user's private cache folder, made or checked now; empty when there is none
// to be had (never a shared folder).
std::string UpdatePackageFile();

// The signature file beside a package.
std::string SignatureFileOf(const std::string& package_file);

// Where the updater notes, beside the package, the version it installed last.
std::string InstalledVersionFileOf(const std::string& package_file);
// Notes `version` there (0600); false when it cannot be written.
bool NoteInstalledVersion(const std::string& package_file, const VersionNumbers& version);
// True when the updater has installed the `offered` version already. A client that still runs
// an older one then holds a package whose programs are not the version its manifest names;
// installing it again would only end and restart the client, again and again.
bool WasInstalled(const std::string& package_file, std::string_view offered);

// Refuses (nullopt, `refusal` saying why) a package or signature that is missing, not a plain
// file of this user, empty or above its size, a signature that does not verify, an archive that
// does not open, an entry a package may not hold, and a manifest version that is missing, not
// newer than `running` or not `offered`.
std::optional<SignedPackage> LoadSignedPackage(const std::string& package_file, std::span<const PackageKey> keys,
                                               const std::array<std::uint16_t, 4>& running, std::string_view offered,
                                               std::string& refusal);

}  // namespace util

/*
 * Reads the signature and then the package through one checked read each: no link is followed, the
 * file must be this user's plain file, and its size must be between one byte and a limit. The
 * signature is verified over exactly the bytes read, and only then is the archive opened from
 * those same bytes in memory. Every entry name is checked and the manifest's text is taken, and
 * its version is parsed and judged by RefusePackageVersion. A note of the installed version is
 * written through a temporary file and a rename, and read back under the same checks as the
 * package.
 */
#include "util/signed_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "util/package_path.h"
#include "util/private_folder.h"
#include "util/zip_in_memory.h"

namespace util {
namespace {

// Deleter for the unique_ptr, so every return from LoadSignedPackage closes the in-memory archive
// without writing changes back.
struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Closes the descriptor on every return path of ReadOwnFile.
struct Descriptor {
  int fd;
  ~Descriptor() { close(fd); }
};

// The whole file, when it is a plain file of this user of 1 to `limit` bytes; a link is not
// followed. Empty with `problem` otherwise.
std::string ReadOwnFile(const std::string& path, std::size_t limit, std::string& problem) {
  // O_NOFOLLOW makes a symbolic link fail to open (ELOOP) instead of being followed, so a link
  // reports "it cannot be read".
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    problem = errno == ENOENT ? "it is missing" : std::string("it cannot be read: ") + std::strerror(errno);
    return {};
  }
  const Descriptor held{fd};
  struct stat facts {};
  // fstat on the open descriptor, not the path, so the checks concern the very file that is then
  // read.
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_uid != geteuid()) {
    problem = "it is not a plain file of this user";
    return {};
  }
  if (facts.st_size == 0) {
    problem = "it is empty";
    return {};
  }
  if (static_cast<std::uint64_t>(facts.st_size) > limit) {
    problem = "it is larger than " + std::to_string(limit) + " bytes";
    return {};
  }
  // The buffer is sized from fstat, so a file that grows is read only to that size, and one that
  // shrinks hits end of file early and is refused.
  std::string content(static_cast<std::size_t>(facts.st_size), '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t read_now = read(fd, content.data() + got, content.size() - got);
    // A read cut short by a signal is retried rather than treated as failure.
    if (read_now < 0 && errno == EINTR) continue;
    if (read_now <= 0) {
      problem = "it cannot be read whole";
      return {};
    }
    got += static_cast<std::size_t>(read_now);
  }
  return content;
}

// The manifest's text, after every entry's name has passed; empty with `refusal` otherwise.
std::string CheckEntries(zip_t* archive, std::string& refusal) {
  std::string manifest;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // zip_get_num_entries gives -1 on error; `count > 0` then skips the loop, and the empty manifest
  // becomes a refusal below.
  for (zip_uint64_t index = 0; count > 0 && index < static_cast<zip_uint64_t>(count); ++index) {
    const char* name = zip_get_name(archive, index, 0);
    if (name == nullptr) {
      refusal = "entry " + std::to_string(index) + " has no name";
      return {};
    }
    const EntryPath entry = CheckEntryName(name);
    if (!entry.refusal.empty()) {
      refusal = "entry " + PrintableEntryName(name) + " is refused: " + entry.refusal;
      return {};
    }
    // The loop goes on past the manifest, so every entry's name is checked; a folder entry with
    // the manifest's path is not read.
    if (entry.path != kPackageManifest || entry.folder) continue;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) break;
    // At most kMaxManifestBytes are read; a larger manifest is cut there, and a failed read
    // (negative `got`) leaves it empty.
    manifest.resize(kMaxManifestBytes);
    const zip_int64_t got = zip_fread(file, manifest.data(), manifest.size());
    zip_fclose(file);
    manifest.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  if (manifest.empty()) refusal = "it holds no readable " + std::string(kPackageManifest);
  return manifest;
}

}  // namespace

std::string UpdatePackageFile() {
  const std::string folder = UserCacheFolder();
  // EnsurePrivateFolder reports failure as a true value; the package then has no path.
  if (folder.empty() || EnsurePrivateFolder(folder)) return {};
  return folder + "/zel.zip";
}

std::string SignatureFileOf(const std::string& package_file) { return package_file + ".sig"; }

std::string InstalledVersionFileOf(const std::string& package_file) { return package_file + ".installed"; }

// Rename after a whole write means a reader sees either the old note or the new one, never half;
// any failure removes the temporary file.
bool NoteInstalledVersion(const std::string& package_file, const VersionNumbers& version) {
  const std::string path = InstalledVersionFileOf(package_file);
  const std::string temp = path + ".new";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = VersionString(version) + "\n";
  // A single write; a short write counts as failure.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (close(fd) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool WasInstalled(const std::string& package_file, std::string_view offered) {
  std::string problem;
  const std::string noted = ReadOwnFile(InstalledVersionFileOf(package_file), kMaxManifestBytes, problem);
  // Both texts are compared as parsed versions, not raw strings: the note ends with the "\n"
  // written above. A missing or refused note gives false.
  return problem.empty() && ReadVersionText(noted) == ReadVersionText(offered);
}

std::optional<SignedPackage> LoadSignedPackage(const std::string& package_file, std::span<const PackageKey> keys,
                                               const std::array<std::uint16_t, 4>& running, std::string_view offered,
                                               std::string& refusal) {
  std::string problem;
  // The signature is read first and bounded by its own size, before the large package is touched.
  const std::string signature = ReadOwnFile(SignatureFileOf(package_file), kPackageSignatureBytes, problem);
  if (!problem.empty()) {
    refusal = "its signature: " + problem;
    return std::nullopt;
  }
  SignedPackage package;
  package.archive = ReadOwnFile(package_file, kMaxPackageBytes, problem);
  if (!problem.empty()) {
    refusal = problem;
    return std::nullopt;
  }
  // The verified bytes are the ones kept in `package.archive` and opened below, so nothing is
  // re-read from disk between check and use.
  if (!VerifyPackageSignature(package.archive, signature, keys)) {
    refusal = "its signature does not verify with a key of this installation";
    return std::nullopt;
  }
  // ZIP_CHECKCONS asks libzip for stricter consistency checks when it opens the archive.
  std::unique_ptr<zip_t, ZipDiscard> archive(OpenZipInMemory(package.archive, ZIP_CHECKCONS, problem));
  if (!archive) {
    refusal = "it is no ZIP archive: " + problem;
    return std::nullopt;
  }
  // CheckEntries sets `refusal` itself when it returns empty.
  const std::string manifest = CheckEntries(archive.get(), refusal);
  if (manifest.empty()) return std::nullopt;
  const std::optional<VersionNumbers> version = ParseManifestVersion(manifest);
  if (!version) {
    refusal = "its " + std::string(kPackageManifest) + " names no version";
    return std::nullopt;
  }
  // An empty answer means the version is accepted; any other answer is the refusal.
  refusal = RefusePackageVersion(*version, running, offered);
  if (!refusal.empty()) return std::nullopt;
  package.version = *version;
  return package;
}

}  // namespace util

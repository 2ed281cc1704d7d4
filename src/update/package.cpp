/*
 * Opens an update package from bytes held in memory and vets every entry before anything is
 * installed. Open walks the archive's entries once. It records folders only to check them against
 * files, and turns each file into a PackageEntry with its index, path, executable flag and
 * declared size. Extract later reopens one entry by that index and streams it to a sink; a read or
 * close error is reported as damage.
 */
#include "update/package.h"

#include <sys/stat.h>
#include <zip.h>

#include <set>

#include "util/package_manifest.h"
#include "util/package_path.h"
#include "util/zip_in_memory.h"

namespace update {
namespace {

// zip_fclose reports failure only as a libzip error code, so the code is wrapped in a temporary
// zip_error_t to get its text, and that error is freed before returning.
std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The entry's Unix mode when the archive was made on Unix, else 0.
std::uint32_t UnixMode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return 0;
  // The Unix mode sits in the high 16 bits of the external attributes. An entry from another
  // system gives 0, which Open accepts as a plain file that is executable only under bin/.
  return system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
}

// Every folder above `path`: "a", "a/b" for "a/b/c".
void AddParents(const std::string& path, std::set<std::string>& folders) {
  // Each '/' found ends one parent, so the last part (the file's own name) is never added and a
  // path without '/' adds nothing.
  for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
    folders.insert(path.substr(0, at));
  }
}

}  // namespace

void Package::ZipCloser::operator()(zip* archive) const { zip_discard(archive); }

Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

// The bytes are moved into heap storage before opening. Because archive_ is declared before zip_,
// it is destroyed after zip_, so zip_discard never runs on freed bytes.
std::optional<Package> Package::Open(std::string archive, std::string& error) {
  Package package;
  package.archive_ = std::make_unique<const std::string>(std::move(archive));
  zip_t* opened = util::OpenZipInMemory(*package.archive_, ZIP_CHECKCONS, error);
  if (opened == nullptr) return std::nullopt;
  package.zip_.reset(opened);
  auto refuse = [&](const std::string& reason) -> std::optional<Package> {
    error = reason;
    return std::nullopt;
  };

  std::set<std::string> files;
  std::set<std::string> folders;
  std::uint64_t declared = 0;
  const zip_int64_t count = zip_get_num_entries(opened, 0);
  for (zip_uint64_t index = 0; count > 0 && index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(opened, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
      return refuse("entry " + std::to_string(index) + " cannot be read: " + zip_strerror(opened));
    }
    const std::string name = util::PrintableEntryName(stat.name);
    util::EntryPath checked = util::CheckEntryName(stat.name);
    if (!checked.refusal.empty()) return refuse("entry " + name + " is refused: " + checked.refusal);
    const std::uint32_t mode = UnixMode(opened, index);
    const std::uint32_t type = mode & S_IFMT;
    if (type == S_IFLNK) return refuse("entry " + name + " is a symbolic link");
    if (type != 0 && type != S_IFREG && type != S_IFDIR) return refuse("entry " + name + " is a special file");
    // A name ending in '/' and a Unix directory mode both mark a folder. The name "./" gives an
    // empty path, which is neither recorded nor has parents.
    if (checked.folder || type == S_IFDIR) {
      if (!checked.path.empty()) folders.insert(checked.path);
      AddParents(checked.path, folders);
      continue;
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
      return refuse("entry " + name + " is encrypted");
    }
    if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 && zip_compression_method_supported(stat.comp_method, 0) == 0) {
      return refuse("entry " + name + " uses an unknown compression");
    }
    // An entry with no declared size counts as 0. The total cannot wrap, because it is checked
    // after every addition of at most 1 GiB. For two 600 MiB files, the first passes, but the
    // second brings the total to 1200 MiB, which is over 1024 MiB, so the package is refused.
    const std::uint64_t size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    declared += size;
    if (size > kMaxBytes || declared > kMaxBytes) return refuse("the package declares more than 1 GiB");
    // The manifest is skipped only after the size check, so its size still counts toward the
    // total.
    if (checked.path == util::kPackageManifest) continue;  // read by the signature check, not installed
    if (!files.insert(checked.path).second) return refuse("the package holds " + util::PrintableEntryName(checked.path) + " twice");
    // The entry is executable when its path is under bin/ or when any owner, group or other
    // execute bit is set in its Unix mode.
    AddParents(checked.path, folders);
    package.entries_.push_back({index, checked.path, util::IsProgramPath(checked.path) || (mode & 0111) != 0, size});
  }
  // The check runs after all entries are read because a file and a folder can come in either
  // order. For example, files "a" and "a/b" yield folder "a", which is also a file, so the package
  // is refused.
  for (const std::string& folder : folders) {
    if (files.contains(folder)) return refuse(util::PrintableEntryName(folder) + " is both a file and a folder in the package");
  }
  if (package.entries_.empty()) return refuse("the package holds no file");
  return package;
}

bool Package::Extract(const PackageEntry& entry, const Sink& sink, std::string& error) const {
  zip_file_t* file = zip_fopen_index(zip_.get(), entry.index, 0);
  if (file == nullptr) {
    error = util::PrintableEntryName(entry.path) + " cannot be read: " + zip_strerror(zip_.get());
    return false;
  }
  static constexpr std::size_t kChunk = 64 * 1024;
  auto buffer = std::make_unique<char[]>(kChunk);
  zip_int64_t got = 0;
  while ((got = zip_fread(file, buffer.get(), kChunk)) > 0) {
    if (!sink(std::string_view(buffer.get(), static_cast<std::size_t>(got)))) {
      zip_fclose(file);
      error = util::PrintableEntryName(entry.path) + " could not be written";
      return false;
    }
  }
  // A negative read is a libzip read error; its text is taken from the file before zip_fclose
  // frees it.
  if (got < 0) {
    error = util::PrintableEntryName(entry.path) + " is damaged: " + zip_file_strerror(file);
    zip_fclose(file);
    return false;
  }
  // Closing can still report damage, so true is returned only after a clean close.
  const int closed = zip_fclose(file);
  if (closed != 0) {
    error = util::PrintableEntryName(entry.path) + " is damaged: " + ZipErrorText(closed);
    return false;
  }
  return true;
}

}  // namespace update

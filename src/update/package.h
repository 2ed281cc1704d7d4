#pragma once
// An update package: a ZIP archive whose entries are paths relative to the install root
// ("bin/zel", "skin/frame.xml"), opened from the bytes whose signature was checked (never
// from the file again, which could have changed since). Opening it checks the archive's consistency and every entry's
// name and kind, so a package that could not be installed as a whole is refused before anything
// is written; each entry's content is checked against its CRC as it is read.
//
//   std::string error;
//   std::optional<update::Package> package = update::Package::Open(std::move(signed_package.archive), error);
//   if (!package) ...;  // error says why: not a ZIP, cut short, an entry that may not be written
//   for (const update::PackageEntry& entry : package->entries()) package->Extract(entry, sink, error);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace update {

struct PackageEntry {
  std::uint64_t index = 0;  // in the archive
  std::string path;         // relative to the install root, plain parts only
  bool executable = false;  // in bin/, or marked executable in the archive
  std::uint64_t size = 0;   // as the archive declares it
};

class Package {
 public:
  using Sink = std::function<bool(std::string_view chunk)>;

  // Far beyond any client; a package that declares more is not one of ours.
  static constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 30;

  // Refuses (nullopt, `error` set) bytes that are no ZIP, an archive whose
  // directories disagree, and one holding no file, a name that may not be written, the same
  // path twice, a path that is both a file and a folder, a link or other special file, an
  // encrypted entry or one whose compression is unknown.
  static std::optional<Package> Open(std::string archive, std::string& error);

  Package(Package&&) noexcept;
  Package& operator=(Package&&) noexcept;
  ~Package();

  // The files to install, in archive order; folder entries and the manifest are left out.
  const std::vector<PackageEntry>& entries() const { return entries_; }

  // Hands the entry's content to `sink` chunk by chunk. False with `error` when the content is
  // damaged (CRC or size differ from the archive's word) or `sink` returned false.
  bool Extract(const PackageEntry& entry, const Sink& sink, std::string& error) const;

 private:
  struct ZipCloser {
    void operator()(zip* archive) const;
  };
  Package() = default;

  std::unique_ptr<const std::string> archive_;  // where zip_ reads; a move keeps it in place
  std::unique_ptr<zip, ZipCloser> zip_;
  std::vector<PackageEntry> entries_;
};

}  // namespace update

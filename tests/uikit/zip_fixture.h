#pragma once
// Small ZIP archives made in memory, for skins that a test needs and the client's skin lacks.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace uikit::testing {

// The archive's bytes; entries are named exactly as given.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files);

struct ZipEntry {
  std::string name;
  std::string content;
  std::uint32_t unix_mode = 0;  // type and permission bits recorded for the entry; 0: libzip's own
};

// The same with each entry's Unix mode as given (links, special files, executable bits).
std::string MakeZipEntries(const std::vector<ZipEntry>& entries);

// The entries of the ZIP file at `path` in their order, name and content; empty when it cannot
// be opened.
std::vector<std::pair<std::string, std::string>> ReadZipFile(const std::string& path);

// One stored (uncompressed) entry written in the ZIP64 form, whose headers declare the sizes
// given rather than the content's own: an archive that lies about its entry.
std::string MakeZip64WithDeclaredSizes(const std::string& name, const std::string& content, std::uint64_t size,
                                       std::uint64_t compressed_size);

}  // namespace uikit::testing

#pragma once
// Small ZIP archives made in memory, for skins that a test needs and the client's skin lacks.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace uikit::testing {

// The archive's bytes; entries are named exactly as given.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files);

// One stored (uncompressed) entry written in the ZIP64 form, whose headers declare the sizes
// given rather than the content's own: an archive that lies about its entry.
std::string MakeZip64WithDeclaredSizes(const std::string& name, const std::string& content, std::uint64_t size,
                                       std::uint64_t compressed_size);

}  // namespace uikit::testing

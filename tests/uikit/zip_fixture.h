#pragma once
// Small ZIP archives made in memory, for skins that a test needs and the client's skin lacks.

#include <string>
#include <utility>
#include <vector>

namespace uikit::testing {

// The archive's bytes; entries are named exactly as given.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace uikit::testing

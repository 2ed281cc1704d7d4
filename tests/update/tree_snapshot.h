#pragma once
// What a folder holds, to compare a tree before and after an installation.

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace update::testing {

// Relative path -> "file 0644 <content>", "folder 0755" or "link <target>"; links are not
// followed, and the paths in `ignored` (with everything below them) are left out.
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const std::filesystem::path& root, const std::set<std::string>& ignored = {});

// The installation's own hidden names beside a target: ".<file>.update-<pid>.new" or ".old".
bool IsInstallLeftover(const std::string& path);

}  // namespace update::testing

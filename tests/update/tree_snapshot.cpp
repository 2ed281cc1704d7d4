/*
 * Walks a folder tree without following links and maps each path, relative to the root, to a text
 * of its kind, mode and content. A separate pattern recognizes the hidden names an installation
 * leaves beside a target.
 */
#include "update/tree_snapshot.h"

#include <sys/stat.h>

#include <cstdio>
#include <regex>

#include "support/scratch_dir.h"

namespace update::testing {

namespace fs = std::filesystem;

Tree Snapshot(const fs::path& root, const std::set<std::string>& ignored) {
  Tree tree;
  for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
    // Lexically: fs::relative would resolve links and name a link after its target.
    const std::string path = entry->path().lexically_relative(root).string();
    if (ignored.contains(path)) {
      // Skips everything below an ignored folder as well, so ignoring "bin/logs" also drops the
      // log files inside it.
      entry.disable_recursion_pending();
      continue;
    }
    struct stat status {};
    lstat(entry->path().c_str(), &status);
    char mode[8];
    // lstat gives the link's own mode rather than its target's. Masking with 07777 keeps
    // permission and set-id bits, printed as four octal digits, for example "0755".
    std::snprintf(mode, sizeof mode, "%04o", status.st_mode & 07777);
    if (entry->is_symlink()) {
      tree[path] = "link " + fs::read_symlink(entry->path()).string();
    } else if (entry->is_directory()) {
      tree[path] = std::string("folder ") + mode;
    } else {
      tree[path] = std::string("file ") + mode + " " + testing_support::ReadFile(entry->path());
    }
  }
  return tree;
}

bool IsInstallLeftover(const std::string& path) {
  // Matches ".frame.xml.update-123.new" and "skin/.frame.xml.update-123.old", but not
  // "frame.xml.update-123.new", which lacks the leading dot.
  static const std::regex pattern(R"((^|.*/)\..+\.update-[0-9]+\.(new|old)$)");
  return std::regex_match(path, pattern);
}

}  // namespace update::testing

/*
 * Validates one archive entry name and normalises it into a relative path. A scan of every byte
 * refuses a leading '/', backslashes and control bytes. The '/'-separated parts are then joined,
 * with empty and "." parts dropped and ".." refused.
 */
#include "update/package_path.h"

namespace update {
namespace {

EntryPath Refused(std::string reason) { return EntryPath{{}, false, std::move(reason)}; }

}  // namespace

EntryPath CheckEntryName(std::string_view name) {
  if (name.empty()) return Refused("an empty name");
  if (name.front() == '/') return Refused("an absolute path");
  for (unsigned char c : name) {
    if (c == '\\') return Refused("a backslash");
    // A line end in a name would also forge lines in the log.
    if (c < 0x20 || c == 0x7F) return Refused("a control character");
  }
  EntryPath entry;
  entry.folder = name.back() == '/';
  std::size_t at = 0;
  // For example, "./bin//zel" splits into ".", "bin", "" and "zel", giving "bin/zel". "." alone
  // leaves nothing and is refused.
  while (at <= name.size()) {
    std::size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return Refused("a \"..\" part");
    if (!entry.path.empty()) entry.path += '/';
    entry.path += part;
  }
  if (entry.path.empty() && !entry.folder) return Refused("no file name");
  return entry;
}

bool IsProgramPath(std::string_view path) { return path.starts_with("bin/"); }

}  // namespace update

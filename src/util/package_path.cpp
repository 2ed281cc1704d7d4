/*
 * Turns an archive entry name into a normalised relative path or a refusal. CheckEntryName rejects
 * unsafe characters, splits on "/", drops empty and "." parts, refuses "..", then lets MayReplace
 * decide whether the path lies in what a package may install. PrintableEntryName quotes a name for
 * the log, and IsProgramPath marks paths under bin/.
 */
#include "util/package_path.h"

#include <algorithm>
#include <array>

#include "util/package_manifest.h"

namespace util {
namespace {

EntryPath Refused(std::string reason) { return EntryPath{{}, false, std::move(reason)}; }

// Files of the installation in bin/ that only it may write.
constexpr std::array<std::string_view, 3> kKeptInBin = {"deploy.ini", "uninstall.sh", "logs"};

bool MayReplace(const EntryPath& entry) {
  const std::string_view path = entry.path;
  // Folders pass only for the root, bin and the skin tree; the files inside them are checked by
  // their own names.
  if (entry.folder) return path.empty() || path == "bin" || path == "skin" || path.starts_with("skin/");
  if (path == kPackageManifest || path.starts_with("skin/")) return true;
  if (!path.starts_with("bin/")) return false;
  // Only a name directly in bin/ passes: "bin/zel" does, "bin/logs/x" fails on its slash, and
  // "bin/deploy.ini" fails on the list.
  const std::string_view name = path.substr(4);
  return name.find('/') == std::string_view::npos &&
         std::find(kKeptInBin.begin(), kKeptInBin.end(), name) == kKeptInBin.end();
}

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
  // Runs to name.size() inclusive so that the last part, which has no slash after it, is taken
  // too.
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
  if (!MayReplace(entry)) return Refused("not a program, an engine or part of the skin");
  return entry;
}

std::string PrintableEntryName(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return "\"" + text + "\"";
}

bool IsProgramPath(std::string_view path) { return path.starts_with("bin/"); }

}  // namespace util

#pragma once
// Which entry names an update package may hold. Every name is a path relative to the install
// root made of plain parts, so no entry can write outside that root: absolute names, ".." and
// backslashes (a Windows separator that would be a plain character here) are refused.

#include <string>
#include <string_view>

namespace update {

struct EntryPath {
  std::string path;     // "bin/zel": the plain parts joined by "/", "." and empty parts dropped
  bool folder = false;  // the name ended with "/": nothing to write, folders come with their files
  std::string refusal;  // why the name may not be installed; empty when it may
};

EntryPath CheckEntryName(std::string_view name);

// Programs live in bin/, so whatever a package puts there is made executable.
bool IsProgramPath(std::string_view path);

}  // namespace update

#pragma once
// Which entry names an update package may hold. Every name is a path relative to the install
// root made of plain parts, so no entry can write outside that root: absolute names, ".." and
// backslashes (a Windows separator that would be a plain character here) are refused.
//
// A package replaces only what its makers ship: the programs and engines (plain files directly
// in bin/) and the skin. What belongs to the installation or the user (deploy.ini, the
// uninstall script and the logs in bin/, config/, routes/, upload/) never comes from a package,
// nor does anything else; a package naming any of it is refused whole. The manifest sits at
// the root and is read, not installed.

#include <string>
#include <string_view>

namespace util {

struct EntryPath {
  std::string path;     // "bin/zel": the plain parts joined by "/", "." and empty parts dropped
  bool folder = false;  // the name ended with "/": nothing to write, folders come with their files
  std::string refusal;  // why the name may not be installed; empty when it may
};

EntryPath CheckEntryName(std::string_view name);

// The name as it may appear in the log, quoted: control characters become "?".
std::string PrintableEntryName(std::string_view name);

// Programs live in bin/, so whatever a package puts there is made executable.
bool IsProgramPath(std::string_view path);

}  // namespace util

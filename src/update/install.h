#pragma once
// Replaces an install tree's files with a package's as one step. Every file is first written
// beside its target under a hidden temporary name and flushed to disk; only when all are
// written are they renamed into place, each old file kept under a second hidden name until the
// last one is in. A failure at any point puts every old file back and removes the temporary
// files and the folders the installation made, so the tree is the old one or the new one.
//
// Logs one I line per file put in place, an E line when the installation fails, and a W line
// for whatever could not be tidied (a file left under a hidden name is named there).

#include <string>

#include "update/file_system.h"
#include "update/package.h"

namespace update {

// Installs `package` into the tree at `root`. False with `error` when nothing was changed.
bool InstallPackage(const Package& package, const std::string& root, FileSystem& files, std::string& error);

}  // namespace update

/*
 * Installs a package's files under a root, all or nothing. Installation first writes each file's
 * content to a hidden temp beside its target, making missing folders as it goes. It then places
 * each file: an existing file or link gets a hard-linked backup name, and the temp is renamed over
 * it. On failure RollBack undoes, in reverse, the placements, backups, temps and made folders; on
 * success Finish syncs the touched folders and removes the backups. The written and placed flags
 * and a non-empty backup record how far each entry got, and RollBack reads them.
 */
#include "update/install.h"

#include <unistd.h>

#include <set>
#include <system_error>
#include <vector>

#include "util/paths.h"
#include "util/simple_log.h"

namespace update {
namespace {

struct Replacement {
  // Points into the package's entries, so the package must outlive the Installation.
  const PackageEntry* entry = nullptr;
  std::string target;  // where the file goes
  std::string temp;    // the new file, written beside the target
  std::string backup;  // a second name of the old file while the new one moves in; empty: none
  bool written = false;
  bool placed = false;
};

// The folder part of a path below the root; empty for a file in the root itself.
std::string FolderOf(const std::string& relative) {
  // For example, "lib/plugins/a.so" gives "lib/plugins".
  std::size_t at = relative.rfind('/');
  return at == std::string::npos ? std::string() : relative.substr(0, at);
}

// Hidden, and named after this run so that a run that died cannot be in the way.
std::string Beside(const std::string& target, const char* suffix) {
  // With pid 4242 and ".new", a target named zel gets the sibling .zel.update-4242.new in the same
  // folder.
  return util::DirectoryPart(target) + "/." + util::FileNamePart(target) + ".update-" + std::to_string(getpid()) +
         suffix;
}

class Installation {
 public:
  Installation(const Package& package, const std::string& root, FileSystem& files)
      : package_(package), root_(root), files_(files) {
    for (const PackageEntry& entry : package.entries()) {
      Replacement replacement;
      replacement.entry = &entry;
      replacement.target = root + "/" + entry.path;
      replacement.temp = Beside(replacement.target, ".new");
      replacements_.push_back(std::move(replacement));
    }
  }

  bool Run(std::string& error) {
    // Every write comes before any placement, so a failure while writing leaves all targets
    // untouched.
    if (!WriteAll(error) || !PlaceAll(error)) {
      RollBack();
      return false;
    }
    Finish();
    return true;
  }

 private:
  bool WriteAll(std::string& error) {
    for (Replacement& replacement : replacements_) {
      const PackageEntry& entry = *replacement.entry;
      if (!MakeFolders(FolderOf(entry.path), error)) return false;
      std::string content_error;
      auto fill = [&](const FileSystem::Sink& sink) { return package_.Extract(entry, sink, content_error); };
      std::error_code failed = files_.WriteNewFile(replacement.temp, entry.executable ? 0755 : 0644, fill);
      if (failed) {
        // A filler that failed on the content gives io_error; anything else is the disk's word.
        error = failed == std::errc::io_error && !content_error.empty()
                    ? content_error
                    : entry.path + " cannot be written beside its target: " + failed.message();
        return false;
      }
      // Set only on success, because a failed WriteNewFile leaves no file behind.
      replacement.written = true;
    }
    return true;
  }

  // Makes the folders of `relative` (below the root) that are missing, and remembers them.
  bool MakeFolders(const std::string& relative, std::string& error) {
    std::string folder = root_;
    std::size_t at = 0;
    // For "lib/plugins", root/lib is checked before root/lib/plugins, so made_folders_ lists
    // parents first; an empty path makes nothing.
    while (at < relative.size()) {
      std::size_t end = relative.find('/', at);
      if (end == std::string::npos) end = relative.size();
      folder += "/" + relative.substr(at, end - at);
      const std::string shown = relative.substr(0, end);
      at = end + 1;
      if (files_.KindOf(folder) == FileSystem::Kind::kNone) {
        if (std::error_code failed = files_.MakeFolder(folder)) {
          error = "the folder " + shown + " cannot be made: " + failed.message();
          return false;
        }
        made_folders_.push_back(folder);
      } else if (!files_.IsFolder(folder)) {
        error = shown + " is in the way of a folder of the package";
        return false;
      }
    }
    return true;
  }

  bool PlaceAll(std::string& error) {
    for (Replacement& replacement : replacements_) {
      if (!Place(replacement, error)) return false;
    }
    return true;
  }

  bool Place(Replacement& replacement, std::string& error) {
    const std::string& path = replacement.entry->path;
    switch (files_.KindOf(replacement.target)) {
      case FileSystem::Kind::kFolder:
        error = path + " is a folder where the package has a file";
        return false;
      case FileSystem::Kind::kOther:
        error = path + " is not a plain file";
        return false;
      case FileSystem::Kind::kFile:
      case FileSystem::Kind::kLink: {
        std::string backup = Beside(replacement.target, ".old");
        // The hard link keeps the old file reachable after the rename replaces the target's name,
        // so RollBack can rename it back.
        if (std::error_code failed = files_.Link(replacement.target, backup)) {
          error = "the old " + path + " cannot be kept aside: " + failed.message();
          return false;
        }
        replacement.backup = std::move(backup);
        break;
      }
      // Nothing to keep: undoing a new file means removing it.
      case FileSystem::Kind::kNone:
        break;
    }
    if (std::error_code failed = files_.Rename(replacement.temp, replacement.target)) {
      error = path + " cannot be put in place: " + failed.message();
      return false;
    }
    replacement.placed = true;
    return true;
  }

  void Finish() {
    std::set<std::string> folders;
    // The set syncs each distinct folder once, before any backup is removed.
    for (const Replacement& replacement : replacements_) folders.insert(util::DirectoryPart(replacement.target));
    for (const std::string& folder : folders) {
      // A failed sync is only logged; the installation still counts as done.
      if (std::error_code failed = files_.SyncFolder(folder)) {
        LOG_W("update: the folder %s could not be flushed to disk: %s", folder.c_str(), failed.message().c_str());
      }
    }
    for (const Replacement& replacement : replacements_) {
      LOG_I("update: %s %s", replacement.backup.empty() ? "added" : "replaced", replacement.entry->path.c_str());
      if (replacement.backup.empty()) continue;
      if (std::error_code failed = files_.Remove(replacement.backup)) {
        LOG_W("update: the old %s is left as %s: %s", replacement.entry->path.c_str(), replacement.backup.c_str(),
              failed.message().c_str());
      }
    }
  }

  // Undoes in reverse order. Nothing is thrown away that could not be put back: an old file
  // that cannot return to its place stays under its second name, which the log gives.
  void RollBack() {
    for (auto replacement = replacements_.rbegin(); replacement != replacements_.rend(); ++replacement) {
      const char* path = replacement->entry->path.c_str();
      // Placed over an old file: the backup is renamed back over the new one.
      if (replacement->placed && !replacement->backup.empty()) {
        if (std::error_code failed = files_.Rename(replacement->backup, replacement->target)) {
          LOG_E("update: the old " + replacement->entry->path + " cannot be put back (" + failed.message() +
                "); it is kept as " + replacement->backup);
        } else {
          LOG_W("update: put back the old %s", path);
        }
      } else if (replacement->placed) {
        if (std::error_code failed = files_.Remove(replacement->target)) {
          LOG_W("update: the new %s could not be removed: %s", path, failed.message().c_str());
        }
      } else if (!replacement->backup.empty()) {
        if (std::error_code failed = files_.Remove(replacement->backup)) {
          LOG_W("update: %s is left beside %s: %s", replacement->backup.c_str(), path, failed.message().c_str());
        }
      }
      if (replacement->written && !replacement->placed) {
        if (std::error_code failed = files_.Remove(replacement->temp)) {
          LOG_W("update: %s is left beside %s: %s", replacement->temp.c_str(), path, failed.message().c_str());
        }
      }
    }
    // Children go before parents; a folder that still holds something fails to go and is only
    // logged.
    for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder) {
      if (std::error_code failed = files_.RemoveFolder(*folder)) {
        LOG_W("update: the folder %s could not be removed: %s", folder->c_str(), failed.message().c_str());
      }
    }
  }

  const Package& package_;
  // Refers to the caller's string, which lasts through the InstallPackage call that owns this
  // object.
  const std::string& root_;
  FileSystem& files_;
  std::vector<Replacement> replacements_;
  std::vector<std::string> made_folders_;  // parents before children
};

}  // namespace

bool InstallPackage(const Package& package, const std::string& root, FileSystem& files, std::string& error) {
  if (Installation(package, root, files).Run(error)) return true;
  LOG_E("update: nothing was installed: " + error);
  return false;
}

}  // namespace update

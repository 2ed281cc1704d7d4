#pragma once
// The file operations an installation is made of, behind an interface so that a test can make
// any one of them fail and see that the installation still ends whole or not at all.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "util/durable_file.h"

namespace update {

class FileSystem {
 public:
  enum class Kind { kNone, kFile, kFolder, kLink, kOther };
  // Receives the content of a file being written; returns false when it could not be written.
  using Sink = util::FileSink;
  // Writes the content into the sink; returns false when the content could not be had.
  using Filler = util::FileFiller;

  virtual ~FileSystem() = default;

  // What is at `path`, the link itself when it is one (kNone also when it cannot be asked).
  virtual Kind KindOf(const std::string& path) = 0;
  // True when `path` is a folder or a link to one.
  virtual bool IsFolder(const std::string& path) = 0;
  virtual std::error_code MakeFolder(const std::string& path) = 0;
  virtual std::error_code RemoveFolder(const std::string& path) = 0;
  // Creates `path`, which must not exist, with `mode`, fills it and has it on disk before it
  // returns. Leaves no file behind on failure; a filler that fails gives io_error.
  virtual std::error_code WriteNewFile(const std::string& path, mode_t mode, const Filler& fill) = 0;
  // A second name for an existing file (a hard link; a link is linked itself, not followed).
  virtual std::error_code Link(const std::string& existing, const std::string& name) = 0;
  // Atomically puts `from` in the place of `to`, replacing what was there.
  virtual std::error_code Rename(const std::string& from, const std::string& to) = 0;
  virtual std::error_code Remove(const std::string& path) = 0;
  // Has the folder's entries (renames, new names) on disk.
  virtual std::error_code SyncFolder(const std::string& path) = 0;
};

// The real thing.
class PosixFileSystem : public FileSystem {
 public:
  Kind KindOf(const std::string& path) override;
  bool IsFolder(const std::string& path) override;
  std::error_code MakeFolder(const std::string& path) override;
  std::error_code RemoveFolder(const std::string& path) override;
  std::error_code WriteNewFile(const std::string& path, mode_t mode, const Filler& fill) override;
  std::error_code Link(const std::string& existing, const std::string& name) override;
  std::error_code Rename(const std::string& from, const std::string& to) override;
  std::error_code Remove(const std::string& path) override;
  std::error_code SyncFolder(const std::string& path) override;
};

}  // namespace update

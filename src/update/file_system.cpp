/*
 * Implements FileSystem with POSIX calls, returning each failure as the errno taken right after
 * the call, in the system category. KindOf uses lstat, so a link is reported as a link, while
 * IsFolder uses stat and follows links. Writing files and syncing folders go to the durable-file
 * helpers.
 */
#include "update/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/durable_file.h"

namespace update {
namespace {

// Has to run directly after the failing call, before anything else can change errno.
std::error_code LastError() { return {errno, std::system_category()}; }

std::error_code Result(int status) { return status == 0 ? std::error_code() : LastError(); }

}  // namespace

FileSystem::Kind PosixFileSystem::KindOf(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return Kind::kNone;
  if (S_ISREG(status.st_mode)) return Kind::kFile;
  if (S_ISDIR(status.st_mode)) return Kind::kFolder;
  if (S_ISLNK(status.st_mode)) return Kind::kLink;
  return Kind::kOther;
}

bool PosixFileSystem::IsFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::error_code PosixFileSystem::MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) return LastError();
  // Like the files, the folders of an installation are readable by all, whatever the umask.
  chmod(path.c_str(), 0755);
  return {};
}

std::error_code PosixFileSystem::RemoveFolder(const std::string& path) { return Result(rmdir(path.c_str())); }

std::error_code PosixFileSystem::WriteNewFile(const std::string& path, mode_t mode, const Filler& fill) {
  return util::WriteNewFile(path, mode, fill);
}

std::error_code PosixFileSystem::Link(const std::string& existing, const std::string& name) {
  // With flags 0, linkat does not follow a symlink at existing, so the link itself gets the second
  // name.
  return Result(linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, name.c_str(), 0));
}

std::error_code PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  return Result(rename(from.c_str(), to.c_str()));
}

std::error_code PosixFileSystem::Remove(const std::string& path) { return Result(unlink(path.c_str())); }

std::error_code PosixFileSystem::SyncFolder(const std::string& path) { return util::SyncFolder(path); }

}  // namespace update

/*
 * Writes a new file whole or not at all: WriteNewFile creates it exclusively, hands the filler a
 * sink that writes each chunk through WriteAll, then sets the mode, fsyncs and closes, unlinking
 * it on any failure. SyncFolder flushes a folder so that a later rename there is on disk too.
 */
#include "util/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace util {

namespace {

std::error_code LastError() { return {errno, std::system_category()}; }

}  // namespace

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::error_code WriteNewFile(const std::string& path, mode_t mode, const FileFiller& fill) {
  // Created 0600 so others cannot read it while it fills; fchmod sets the final mode only after
  // the content is written.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LastError();
  std::error_code error;
  auto sink = [&](std::string_view chunk) {
    if (WriteAll(fd, chunk)) return true;
    error = LastError();
    return false;
  };
  // A filler that fails without a write error still gives io_error, so the partial file is
  // removed.
  if (!fill(sink) && !error) error = std::make_error_code(std::errc::io_error);
  // Set explicitly: the user's umask must not take bits away.
  if (!error && ::fchmod(fd, mode) != 0) error = LastError();
  if (!error && ::fsync(fd) != 0) error = LastError();
  if (::close(fd) != 0 && !error) error = LastError();
  if (error) ::unlink(path.c_str());
  return error;
}

std::error_code SyncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  const std::error_code error = ::fsync(fd) == 0 ? std::error_code() : LastError();
  ::close(fd);
  return error;
}

}  // namespace util

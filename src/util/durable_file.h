#pragma once
// Files that are on disk whole or not at all: a new file is written under a name of its own,
// filled, flushed and closed before its caller renames it into place, and the folder is flushed
// so that the rename survives a crash too.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace util {

// Writes all of `data` to `fd`, again after an interrupted or partial write.
bool WriteAll(int fd, std::string_view data);

// Receives the content of a file being written; false when it could not be written.
using FileSink = std::function<bool(std::string_view chunk)>;
// Writes the content into the sink; false when the content could not be had.
using FileFiller = std::function<bool(const FileSink& sink)>;

// Creates `path`, which must not exist and is not followed when it is a link, with `mode`
// whatever the umask, fills it and has it on disk before it returns. Leaves no file behind on
// failure; a filler that fails gives io_error.
std::error_code WriteNewFile(const std::string& path, mode_t mode, const FileFiller& fill);

// Has the folder's entries (renames, new names) on disk.
std::error_code SyncFolder(const std::string& path);

}  // namespace util

#pragma once
// An engine's result file (<upload folder>/<type>.txt) is shared by every task of its type and
// never deleted by the client, so what an engine leaves behind is only fresh when the file
// changed while the engine ran: the file's identity is taken before the engine starts and
// compared after it ended.

#include <cstdint>
#include <optional>
#include <string>

namespace tasks {

struct FileIdentity {
  bool exists = false;  // a regular file (after symbolic links) is there
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_seconds = 0;
  std::int64_t mtime_nanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentifyFile(const std::string& path);

// The whole file, read as it is, when it exists now and its identity differs from `before`
// (created, replaced or written since); empty otherwise or when it cannot be read.
std::optional<std::string> ReadFreshResult(const std::string& path, const FileIdentity& before);

}  // namespace tasks

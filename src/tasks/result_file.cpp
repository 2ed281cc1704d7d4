#include "tasks/result_file.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace tasks {

FileIdentity IdentifyFile(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  FileIdentity identity;
  identity.exists = true;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.size = status.st_size;
  identity.mtime_seconds = status.st_mtim.tv_sec;
  identity.mtime_nanoseconds = status.st_mtim.tv_nsec;
  return identity;
}

std::optional<std::string> ReadFreshResult(const std::string& path, const FileIdentity& before) {
  const FileIdentity now = IdentifyFile(path);
  if (!now.exists || now == before) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return std::move(text).str();
}

}  // namespace tasks

/*
 * Creates and checks folders that only this user may enter, and finds the home and cache folders
 * they sit in. EnsurePrivateFolder first makes the missing path with MakeFolders, then reopens it
 * without following a link to check its owner and close its mode, so each check applies to the
 * opened folder itself. HomeFolder prefers $HOME over the password database, and UserCacheFolder
 * builds on it.
 */
#include "util/private_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace util {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

// mkdir -p with 0700 for every folder made here; folders that exist are left as they are.
std::error_code MakeFolders(const std::string& path) {
  // Starts after the leading "/" and makes each prefix in turn: /a/b gives /a, then /a/b. The last
  // pass has slash at npos and takes the whole path.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return LastError();
    if (slash == std::string::npos) return {};
  }
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::error_code EnsurePrivateFolder(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::make_error_code(std::errc::invalid_argument);
  if (std::error_code error = MakeFolders(path)) return error;
  // Opened without following a link, so the folder checked is the folder fixed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? std::make_error_code(std::errc::too_many_symbolic_link_levels) : LastError();
  struct stat status {};
  std::error_code error;
  if (::fstat(fd, &status) != 0) {
    error = LastError();
  } else if (status.st_uid != ::geteuid()) {
    error = std::make_error_code(std::errc::permission_denied);
  } else if ((status.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    error = LastError();
  }
  ::close(fd);
  return error;
}

std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

std::string UserCacheFolder() {
  const std::string cache = Environment("XDG_CACHE_HOME");
  if (!cache.empty() && cache.front() == '/') return cache + "/zel";
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.cache/zel";
}

}  // namespace util

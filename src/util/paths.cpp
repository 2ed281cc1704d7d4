#include "util/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace util {
namespace {

std::size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

}  // namespace

std::string DirectoryPart(std::string_view path) {
  std::size_t at = LastSeparator(path);
  return std::string(at == std::string_view::npos ? path : path.substr(0, at));
}

std::string FileNamePart(std::string_view path) {
  std::size_t at = LastSeparator(path);
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string ExecutableDir() { return DirectoryPart(ExecutablePath()); }

std::string InstallRoot() { return DirectoryPart(ExecutableDir()); }

std::string RoutesDir() { return InstallRoot() + "/routes"; }

std::string TempDir() {
  const char* configured = std::getenv("TMPDIR");
  std::string dir = configured != nullptr && *configured != '\0' ? configured : "/tmp";
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace util

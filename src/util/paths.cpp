/*
 * Derives the client's file locations from where its executable lies. ExecutablePath reads
 * /proc/self/exe, and ExecutableDir and InstallRoot strip one or two path parts from it. LayoutFor
 * picks the per-user layout relative to that folder or, for kSystemProgramDir, the system layout
 * with /etc/zel and the user's XDG folders. CurrentLayout gathers the environment into UserFolders
 * for LayoutFor, which reads nothing itself, so any folders can be given to it.
 */
#include "util/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "util/private_folder.h"

namespace util {
namespace {

// Either separator counts, so "a\b" splits just like "a/b".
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
  // readlink adds no terminator and cuts a long path without saying so; a result that fills the
  // whole buffer may have been cut, so it is treated as unknown.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string ExecutableDir() { return DirectoryPart(ExecutablePath()); }

std::string InstallRoot() { return DirectoryPart(ExecutableDir()); }

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// $XDG_<name>_HOME, else home + fallback; empty without either.
std::string XdgFolder(const std::string& configured, const std::string& home, const char* fallback) {
  // A relative value is ignored: XDG_CONFIG_HOME=cfg falls back to home + "/.config".
  if (!configured.empty() && configured.front() == '/') return configured;
  return home.empty() || home.front() != '/' ? std::string() : home + fallback;
}

}  // namespace

InstallLayout LayoutFor(const std::string& executable_dir, const UserFolders& user) {
  InstallLayout layout;
  layout.programs = executable_dir;
  if (executable_dir != kSystemProgramDir) {
    // For /opt/x/bin the root is /opt/x; deploy.ini and the logs stay in bin, and the rest sits
    // beside it.
    const std::string root = DirectoryPart(executable_dir);
    layout.deploy_file = executable_dir + "/deploy.ini";
    layout.routes = root + "/routes";
    layout.config_file = root + "/config/config.xml";
    layout.uninstall_script = root + "/bin/uninstall.sh";
    layout.log_dir = executable_dir + "/logs/";
    layout.upload_dir = root + "/upload";
    layout.history_dir = root + "/history";
    return layout;
  }
  layout.system = true;
  layout.deploy_file = std::string(kSystemConfigDir) + "/deploy.ini";
  layout.routes = std::string(kSystemConfigDir) + "/routes";
  const std::string config = XdgFolder(user.config_home, user.home, "/.config");
  const std::string state = XdgFolder(user.state_home, user.home, "/.local/state");
  // No home: nothing of the user's is written anywhere, rather than into the current folder.
  if (config.empty() || state.empty()) return layout;
  layout.user_config_dir = config + "/zel";
  layout.state_dir = state + "/zel";
  layout.config_file = layout.user_config_dir + "/config.xml";
  layout.uninstall_script = layout.user_config_dir + "/uninstall.sh";
  layout.log_dir = layout.state_dir + "/logs/";
  layout.upload_dir = layout.state_dir + "/upload";
  layout.history_dir = layout.state_dir + "/history";
  return layout;
}

InstallLayout CurrentLayout() {
  UserFolders user;
  user.config_home = Environment("XDG_CONFIG_HOME");
  user.state_home = Environment("XDG_STATE_HOME");
  user.home = HomeFolder();
  return LayoutFor(ExecutableDir(), user);
}

std::string TempDir() {
  const char* configured = std::getenv("TMPDIR");
  // Trailing slashes are stripped, so "/var/tmp/" gives "/var/tmp".
  std::string dir = configured != nullptr && *configured != '\0' ? configured : "/tmp";
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace util

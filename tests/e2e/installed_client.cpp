/*
 * Lays the client out in a scratch folder for end-to-end tests and drives it. The constructor
 * copies the built programs into install/bin and points the process environment at private run,
 * config, cache and home folders. PointAt writes deploy.ini, Start spawns bin/zel, and the readers
 * look at the config, the logs and /proc. The environment changes are process-wide, so they hold
 * for every later spawn in the test process. The destructor uses RunningPrograms to wait for, then
 * kill, whatever still runs from bin.
 */
#include "e2e/installed_client.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "config/client_config.h"
#include "support/scratch_dir.h"

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The upper bound on how long the destructor waits before killing.
constexpr auto kSafetyLimit = 60s;  // the engines' own limits are far shorter

// Overwriting lets a folder be installed into again. The mode is rwxr-xr-x so the copies can run.
void Install(const char* program, const fs::path& target) {
  fs::copy_file(program, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace

// root is folder/install, and home and run sit beside it in folder. ZEL, UPDATE and the engine
// macros are the paths of the built programs that get copied.
InstalledClient::InstalledClient(fs::path folder) : root_(std::move(folder) / "install"), home_(root_.parent_path() / "home") {
  for (const char* sub : {"bin", "config", "upload"}) fs::create_directories(root_ / sub);
  Install(ZEL, root_ / "bin/zel");
  Install(UPDATE, root_ / "bin/update");
  Install(PING_ENGINE, root_ / "bin/ping");
  Install(HTTP_ENGINE, root_ / "bin/http");
  Install(DNS_ENGINE, root_ / "bin/dns");
  const fs::path run = root_.parent_path() / "run";
  fs::create_directories(run);
  // The XDG base directory rules want the runtime folder to be private to its owner.
  fs::permissions(run, fs::perms::owner_all);
  // Qt draws offscreen, and both display variables are removed so no real screen is used.
  // Screenshot recording stays off unless RecordScreenshots sets it again.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
  setenv("HOME", home_.c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("ZEL_SCREENSHOTS");
}

InstalledClient::~InstalledClient() {
  // Polls every 50 ms until nothing runs from bin or the limit passes, then kills whatever is
  // left.
  const auto give_up_at = std::chrono::steady_clock::now() + kSafetyLimit;
  while (!RunningPrograms().empty() && std::chrono::steady_clock::now() < give_up_at) std::this_thread::sleep_for(50ms);
  for (pid_t pid : RunningPrograms()) ::kill(pid, SIGKILL);
}

void InstalledClient::PointAt(int web_port, int realtime_port, const std::string& more) {
  // Each call rewrites the whole file. `more` is appended as given, so it must carry its own line
  // breaks.
  std::ofstream(root_ / "bin/deploy.ini") << "web_host = 127.0.0.1\nweb_port = " << web_port
                                           << "\nrealtime_host = 127.0.0.1\nrealtime_port = " << realtime_port
                                           << "\ncarrier_resolver = 127.0.0.1\ndefault_destination = 127.0.0.1\n"
                                           << more;
}

void InstalledClient::RecordScreenshots(const fs::path& folder) { setenv("ZEL_SCREENSHOTS", folder.c_str(), 1); }

util::ChildProcess InstalledClient::Start() {
  std::error_code error;
  // Spawn reports failure through the error code, turned into an exception here.
  util::ChildProcess child = util::ChildProcess::Spawn((root_ / "bin/zel").string(), {}, error);
  if (error) throw std::system_error(error, "bin/zel");
  return child;
}

std::string InstalledClient::Uid() const {
  // Empty when the config file does not exist yet.
  return fs::exists(config_file()) ? config::ReadConfiguredUid(config_file().string()) : std::string();
}

std::string InstalledClient::Log() const {
  std::string text;
  std::error_code error;
  // The error-code form gives empty text when bin/logs is missing instead of throwing. Files are
  // joined in directory order, which has no set sequence.
  for (const auto& entry : fs::directory_iterator(root_ / "bin/logs", error)) text += ReadFile(entry.path());
  return text;
}

std::vector<pid_t> InstalledClient::RunningPrograms() const {
  std::vector<pid_t> found;
  // Canonical, so it compares equal to the resolved paths that /proc/<pid>/exe links hold.
  const fs::path bin = fs::weakly_canonical(root_ / "bin");
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only numeric entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;
    const fs::path program = fs::read_symlink(entry.path() / "exe", gone);
    // read_symlink fails for processes that ended or cannot be read, and those are skipped.
    if (!gone && program.parent_path() == bin) found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace testing_support

/*
 * Runs one update in a fixed order: parse the command line, lock the install's bin folder, wait
 * for the client to end, verify and install the package, then start the client again. Install
 * checks the signed package against the settings' keys, running version and offered version. It
 * then opens the verified bytes as a Package and installs them, and afterwards removes the package
 * and signature files and records the installed version. Outcomes go to the log; only a wrong
 * command line or help writes to the given streams.
 */
#include "update/updater.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <ostream>
#include <system_error>

#include "update/client_wait.h"
#include "update/file_system.h"
#include "update/install.h"
#include "update/package.h"
#include "util/child_process.h"
#include "util/signed_package.h"
#include "util/simple_log.h"

namespace update {
namespace {

constexpr const char* kUsage =
    "usage: update --version X [--wait-pid PID]\n"
    "Installs the downloaded package (zel.zip in the user's cache folder, signed, of version X)\n"
    "into this installation once the client (process PID, and any bin/zel of this\n"
    "installation) has ended, then starts the client.\n";

struct CommandLine {
  bool help = false;
  pid_t wait_pid = 0;
  std::string version;  // that the server offered
};

// Options may come in any order, and a repeated option keeps its last value. "-h" does not stop
// parsing, so a bad argument after it still fails, and with help set --version may be absent.
std::optional<CommandLine> Parse(const std::vector<std::string>& arguments, std::ostream& err) {
  CommandLine command;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      command.help = true;
    } else if (argument == "--wait-pid" && i + 1 < arguments.size()) {
      const std::string& value = arguments[++i];
      int pid = 0;
      auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), pid);
      // The whole value must be a positive decimal number, so "12x" and "0" are refused.
      if (failed != std::errc() || end != value.data() + value.size() || pid <= 0) {
        err << "update: --wait-pid needs a process id, not \"" << value << "\"\n";
        return std::nullopt;
      }
      command.wait_pid = pid;
    } else if (argument == "--version" && i + 1 < arguments.size() && !arguments[i + 1].empty()) {
      command.version = arguments[++i];
    } else {
      // This branch takes unknown arguments and also --wait-pid or --version given as the last
      // argument, or --version followed by an empty string.
      err << "update: "
          << (argument == "--wait-pid" || argument == "--version" ? argument + " needs a value"
                                                                   : "unknown argument " + argument)
          << "\n";
      return std::nullopt;
    }
  }
  if (!command.help && command.version.empty()) {
    err << "update: --version is required\n";
    return std::nullopt;
  }
  return command;
}

// Two updaters at once would rename the same files; the lock on bin/ goes with the process.
class UpdateLock {
 public:
  // O_CLOEXEC keeps the descriptor from an exec'd client started later, which would otherwise
  // share the lock for as long as it runs.
  explicit UpdateLock(const std::string& folder) : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~UpdateLock() {
    if (fd_ >= 0) close(fd_);
  }
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

  // False only when another process holds it; a folder that cannot be opened is no rival.
  bool Take() { return fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

 private:
  int fd_;
};

// True when the package is in place now.
bool Install(const UpdaterSettings& settings, const std::string& offered) {
  const std::string& package_file = settings.package;
  PosixFileSystem files;
  if (package_file.empty()) {
    LOG_W("update: this user has no private cache folder, so there is no package; nothing to install");
    return false;
  }
  if (files.KindOf(package_file) == FileSystem::Kind::kNone) {
    LOG_W("update: there is no package at %s; nothing to install", package_file.c_str());
    return false;
  }
  std::string error;
  // Both steps set `error` on failure, and a failed load leaves `package` empty. Either failure
  // therefore produces the E line below and then the keep warning.
  std::optional<util::SignedPackage> checked =
      util::LoadSignedPackage(package_file, settings.keys, settings.running, offered, error);
  std::optional<Package> package;
  if (checked) package = Package::Open(std::move(checked->archive), error);
  if (!package) {
    LOG_E("update: the package " + package_file + " cannot be installed: " + error + "; nothing was changed");
  } else if (InstallPackage(*package, settings.install_root, files, error)) {
    LOG_I("update: installed %zu files of version %s from %s", package->entries().size(),
          util::VersionString(checked->version).c_str(), package_file.c_str());
    // A removal failure is only warned about; the install still counts as done.
    for (const std::string& file : {package_file, util::SignatureFileOf(package_file)}) {
      if (std::error_code failed = files.Remove(file)) {
        LOG_W("update: %s could not be removed: %s", file.c_str(), failed.message().c_str());
      }
    }
    // So that a client whose programs are not what the manifest named is not updated in a loop.
    if (!util::NoteInstalledVersion(package_file, checked->version)) {
      LOG_W("update: %s could not be written", util::InstalledVersionFileOf(package_file).c_str());
    }
    return true;
  }
  // Reached both when the package was refused and when InstallPackage failed.
  LOG_W("update: the package %s is kept for inspection", package_file.c_str());
  return false;
}

void StartClient(const std::string& program) {
  std::error_code error;
  util::ChildProcess client = util::ChildProcess::Spawn(program, {}, error);
  if (error) {
    LOG_E("update: the client " + program + " cannot be started: " + error.message());
    return;
  }
  LOG_I("update: started %s as process %d", program.c_str(), static_cast<int>(client.pid()));
  // It outlives us; init reaps it.
  client.Release();
}

}  // namespace

int RunUpdate(const std::vector<std::string>& arguments, const UpdaterSettings& settings, std::ostream& out,
              std::ostream& err) {
  std::optional<CommandLine> command = Parse(arguments, err);
  if (!command) {
    err << kUsage;
    return 2;
  }
  if (command->help) {
    out << kUsage;
    return 0;
  }
  // Without a root of its own every path below would start at "/".
  if (settings.install_root.empty() || settings.install_root.front() != '/') {
    LOG_E("update: the installation's folder is unknown; nothing was changed");
    return 1;
  }
  const std::string client = settings.install_root + "/bin/zel";
  // The lock is taken before waiting, so a second updater gives up at once without starting the
  // client. The lock lasts for the rest of this process, through the wait, the install and the
  // start.
  UpdateLock lock(settings.install_root + "/bin");
  if (!lock.Take()) {
    LOG_W("update: another update of %s is running; it starts the client", settings.install_root.c_str());
    return 1;
  }
  LOG_I("update: installing %s into %s", settings.package.c_str(), settings.install_root.c_str());
  // The deadline is fixed once, here. When it passes, the install goes ahead even if the client
  // still runs.
  if (!WaitForClient(command->wait_pid, client, settings.proc_root, Clock::now() + settings.client_wait)) {
    LOG_W("update: the client still runs after %lld ms; updating all the same",
          static_cast<long long>(settings.client_wait.count()));
  }
  const bool installed = Install(settings, command->version);
  // The client is started whether or not the install succeeded; only the exit status tells the two
  // apart.
  StartClient(client);
  return installed ? 0 : 1;
}

}  // namespace update

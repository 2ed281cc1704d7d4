#pragma once
// update: installs the package the client downloaded and starts the client again. The client
// starts it as bin/update beside itself, naming itself and the version the server offered, and
// quits. The updater then
//   1. waits for the client to end: the process named by --wait-pid, if given, and every
//      process running this install's bin/zel; after 30 s it goes on all the same;
//   2. checks zel.zip and zel.zip.sig in the user's private cache folder as the client did
//      (signature, entries, a manifest version newer than its own and equal to --version),
//      installs the package into the install root as one step and removes both files; a
//      missing, refused or unusable package changes nothing, and is left where it is for
//      inspection (the next download replaces it);
//   3. starts bin/zel again, detached, in a session of its own.
// Everything it does goes to the log in bin/logs.
//
//   update --version X [--wait-pid PID]
//
// Exit status: 0 installed, 1 nothing installed (no package, an unusable one, a failure that
// was undone, another update already running, or no installation folder of its own), 2 a
// wrong command line. The client is started again after 0 and 1, except when another update
// runs (that one starts it) or the installation folder is unknown.

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include "util/package_signature.h"
#include "util/system_facts.h"

namespace update {

inline constexpr std::chrono::seconds kClientWait{30};

struct UpdaterSettings {
  std::string install_root;  // the folder that holds bin/
  std::string package;       // the ZIP file to install; its signature lies beside it
  std::vector<util::PackageKey> keys{};  // that may sign it
  std::array<std::uint16_t, 4> running = util::FileVersion();
  std::string proc_root = "/proc";
  std::chrono::milliseconds client_wait = kClientWait;
};

// Runs the command line (without the program name); returns the exit status.
int RunUpdate(const std::vector<std::string>& arguments, const UpdaterSettings& settings, std::ostream& out,
              std::ostream& err);

}  // namespace update

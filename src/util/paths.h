#pragma once
// Where the client lives. Two layouts, and one rule between them (LayoutFor):
//   per-user install (scripts/install.sh PREFIX): the executable sits in PREFIX/bin, whose parent,
//     the install root, holds config/, upload/ and routes/; everything derives from the
//     executable's own path.
//   system install (the Debian package): programs read-only in /usr/lib/zel, deploy.ini and
//     routes/ under /etc/zel, each user's configuration and state in the XDG folders.
// These sit below the configuration layer because the log writer needs them too.

#include <string>
#include <string_view>

namespace util {

// The text before the last "/" or "\", or the whole text when it holds neither.
std::string DirectoryPart(std::string_view path);
// The text after the last "/" or "\", or the whole text when it holds neither.
std::string FileNamePart(std::string_view path);

// Full path of the running executable; empty if the system will not say.
std::string ExecutablePath();
// The executable's folder; also the working directory once the client has started.
std::string ExecutableDir();
// The parent of the executable's folder: the per-user install's root.
std::string InstallRoot();
// The programs' folder of the Debian package; an executable there runs as a system install.
inline constexpr char kSystemProgramDir[] = "/usr/lib/zel";
inline constexpr char kSystemConfigDir[] = "/etc/zel";

struct InstallLayout {
  bool system = false;           // the package manager owns the programs and updates them
  std::string programs;          // zel, netprobe, update, the engines
  std::string deploy_file;       // deploy.ini
  std::string routes;            // the only programs a task list's route commands may start
  std::string config_file;       // config.xml
  std::string uninstall_script;  // uninstall.sh
  std::string log_dir;           // ends with "/"
  std::string upload_dir;        // the engines' result files
  std::string history_dir;       // the history store; empty: none is kept
  std::string state_dir;         // the user's own folder of the system install; empty per user
  std::string user_config_dir;   // likewise
};

// What the user's environment says; XDG rules: a relative or empty value does not count.
struct UserFolders {
  std::string home;
  std::string config_home;  // $XDG_CONFIG_HOME
  std::string state_home;   // $XDG_STATE_HOME
};

// The rule: an executable in kSystemProgramDir is the system install, any other one a per-user
// install. Without a home or an XDG folder the system layout's user paths are empty.
InstallLayout LayoutFor(const std::string& executable_dir, const UserFolders& user);
// This process's layout, from its executable and environment.
InstallLayout CurrentLayout();

// $TMPDIR, or /tmp when it is unset or empty, without a trailing separator.
std::string TempDir();

}  // namespace util

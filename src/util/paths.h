#pragma once
// Where the client lives: the executable sits in a bin folder whose parent, the install root,
// holds config/ and upload/. Every path of the client derives from the executable's own path.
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
// The parent of the executable's folder.
std::string InstallRoot();
// InstallRoot/routes: the scripts a campus installs with the client, the only programs a task
// list's route commands may start.
std::string RoutesDir();
// $TMPDIR, or /tmp when it is unset or empty, without a trailing separator.
std::string TempDir();

}  // namespace util

#pragma once
// Where the client writes a file the user asked for: the desktop's download folder, as the user's
// own user-dirs.dirs names it. Nothing from the network takes part in choosing it.
#include <string>
#include <string_view>

namespace util {

// The XDG_DOWNLOAD_DIR of a user-dirs.dirs text: quoted or not, "$HOME" at its start replaced by
// `home`; empty when the key is missing or the path is neither absolute nor under $HOME.
std::string DownloadDirFromUserDirs(std::string_view text, const std::string& home);

// The download folder of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), else
// $HOME/Downloads when it exists, else $HOME; empty without $HOME.
std::string DownloadFolder();

}  // namespace util

#pragma once
// Folders only this user may enter, for what another local user must not plant, read or
// replace: the update package, the single-instance socket without a runtime folder.
//
//   std::error_code error = util::EnsurePrivateFolder(util::UserCacheFolder());
//   if (error) ...;  // a link, someone else's folder, or one that cannot be made
//
// Nothing here ever falls back to a shared folder such as /tmp.

#include <string>
#include <system_error>

namespace util {

// Makes `path` (and missing parents) with mode 0700, then checks it without following a link:
// a folder, owned by this user. One of ours that others may enter is closed to them (0700);
// anything else is refused, never used.
std::error_code EnsurePrivateFolder(const std::string& path);

// This user's home: $HOME, else the password database's entry; empty when neither says.
std::string HomeFolder();

// `$XDG_CACHE_HOME/zel`, else `<home>/.cache/zel`; empty without either (a relative
// XDG_CACHE_HOME is ignored, as the XDG rules say).
std::string UserCacheFolder();

}  // namespace util

#pragma once
// The server's log: one line per request or event on standard error, with the local time.
// Much of what it shows comes from clients (targets, uids, decoded query values), so control
// characters are shown escaped: a line feed from a client cannot start a line of its own.

#include <string>
#include <string_view>

namespace refserver {

void LogLine(std::string_view text);

// Bytes below 0x20, DEL and the C1 controls (U+0080 to U+009F) as \xNN, a backslash as \\;
// everything else, UTF-8 included, as it is.
std::string EscapeControls(std::string_view text);

}  // namespace refserver

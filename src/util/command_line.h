#pragma once
// Command lines as the web server writes them for route commands: one text, split into the
// program and its arguments by the Windows C runtime's rules, and started without a shell, so
// that nothing in the text is ever interpreted by one.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// Blanks and tabs separate arguments; double quotes group; backslashes are literal except
// before a double quote (2n backslashes and a quote: n backslashes, the quote groups; 2n+1: n
// backslashes and a literal quote); "" inside a quoted part is one literal quote. The program
// name takes no escapes: it ends at the closing quote or the first blank.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// Starts the program of the command line (searched in PATH when it names no folder) in a
// session of its own, standard streams on /dev/null. The caller reaps it.
std::optional<pid_t> SpawnCommandLine(const std::string& command_line);

// Starts the command line and forgets it; it is reaped in the background, so it never lingers
// as a zombie. False when it could not be started.
bool StartCommandLine(const std::string& command_line);

}  // namespace util

#pragma once
// Command lines as the web server writes them for route commands: one text, split into the
// program and its arguments by the Windows C runtime's rules, and started without a shell, so
// that nothing in the text is ever interpreted by one, and only from the installation's own
// routes folder, so that the text never chooses a program of its own.

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "util/child_process.h"
#include "util/paths.h"

namespace util {

// Blanks and tabs separate arguments; double quotes group; backslashes are literal except
// before a double quote (2n backslashes and a quote: n backslashes, the quote groups; 2n+1: n
// backslashes and a literal quote); "" inside a quoted part is one literal quote. The program
// name takes no escapes: it ends at the closing quote or the first blank.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// Where a program named without a folder is found: in `program_folder` first, then in each
// folder of `search_path` (PATH's form; an empty entry is the working directory). A name
// holding a "/" is used as it stands. Empty when no folder holds an executable file so named.
std::string FindProgram(std::string_view name, std::string_view program_folder, std::string_view search_path);

// Route commands arrive with a task list, that is from whoever sits on the network path, so
// only a program the installation put into `routes_folder` may run: named without a folder,
// given its arguments as they stand. Anything else is refused (std::errc::operation_not_permitted)
// and nothing starts. On failure returns an empty handle and sets `error`.
ChildProcess SpawnRouteCommand(const std::string& command_line, const std::string& routes_folder,
                               std::error_code& error);

// Leaves the child running and reaps it on a thread of its own once it ends.
void ReapInBackground(ChildProcess child);

// Starts the route command and forgets it; it is reaped in the background, so it never lingers
// as a zombie. One that is refused or cannot start is logged at level W with its command line
// (control characters escaped); false then.
bool StartRouteCommand(const std::string& command_line, const std::string& routes_folder);

}  // namespace util

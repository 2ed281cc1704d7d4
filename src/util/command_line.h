#pragma once
// Command lines as the web server writes them for route commands: one text, split into the
// program and its arguments by the Windows C runtime's rules, and started without a shell, so
// that nothing in the text is ever interpreted by one.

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

// Starts the command line's program (FindProgram in `program_folder`, then PATH) as a
// ChildProcess: a session of its own, standard streams on /dev/null, none of our descriptors.
// On failure returns an empty handle and sets `error`.
ChildProcess SpawnCommandLine(const std::string& command_line, std::error_code& error,
                              const std::string& program_folder = ExecutableDir());

// Starts the command line and forgets it; it is reaped in the background, so it never lingers
// as a zombie. One that cannot start is logged at level W with its command line; false then.
// Leaves the child running and reaps it on a thread of its own once it ends.
void ReapInBackground(ChildProcess child);

bool StartCommandLine(const std::string& command_line, const std::string& program_folder = ExecutableDir());

}  // namespace util

#pragma once
// The server's log: one line per request or event on standard error, with the local time.

#include <string_view>

namespace refserver {

void LogLine(std::string_view text);

}  // namespace refserver

#pragma once
// How the process ends on every path (tray exit, update hand-over, declined registration, a
// command-line tool's last line).

namespace util {

// Flushes the log writer and standard streams, then leaves with `code` at once. Detached
// request, realtime and probe threads are never joined and may still be using the
// process-wide lists; exit() would run static destructors under them, so no destructor runs
// and no atexit handler either. Whatever must survive (configuration, results) is written
// before this is called.
[[noreturn]] void EndProcess(int code);

}  // namespace util

#pragma once
// The client's start-up and end: one instance per user and display, the toolkit on Qt, the
// main window, its loop, and the process's end.

namespace app {

// Never returns: the process ends with code 0 once the main window's loop is over.
[[noreturn]] void RunClient(int argc, char** argv);

}  // namespace app

#pragma once
// What the client's screen shows, for the screenshot recorder: the dialog in front when one is
// open, else the main window named by the page it shows.

#include <string>

#include "app/screenshot_recorder.h"
#include "uikit/window_impl_base.h"

namespace app {

// The page the main window's page switch shows: "report", "tests", "diagnosis", "run",
// "trace", "segment" or "loading"; "main" for a window without the switch.
std::string PageName(const uikit::WindowImplBase& main);

// Reads `main` whenever it is called; `main` must outlive it.
ScreenshotSource ClientScreenshots(const uikit::WindowImplBase& main);

}  // namespace app

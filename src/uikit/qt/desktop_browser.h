#pragma once
// Web addresses go to the desktop's browser. A desktop may have none (a bare X session without
// xdg-open): the window then tells the user where to go instead of doing nothing.

#include <functional>
#include <string>

namespace uikit::qt {

// Hands `url` to the desktop's browser; false when nothing took it.
using UrlOpener = std::function<bool(const std::string& url)>;

// The desktop's own way (QDesktopServices), with a W line in the log when it fails.
bool OpenWithDesktop(const std::string& url);

// What the window says above the address when the browser could not be opened.
inline constexpr const char* kNoBrowser = "未能打开浏览器。请复制下面的地址，在浏览器中打开：";

}  // namespace uikit::qt

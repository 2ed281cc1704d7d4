#pragma once
// The web browser control on a real screen: a light HTML view, never a full browser engine in
// the tray process. Pages by their address:
//   "about:blank"        an empty page;
//   "res://…/<name>"     a page built into the program (the loading page "loadingtask.html");
//                        its pictures come from the skin's img/ folder, and GIFs play;
//   "http(s)://…"        fetched, with its pictures, through the program's own HTTP client (the
//                        fetcher), and shown as far as the light view renders it.
// No link is followed inside the view: each opens in the desktop's browser, and a bar above an
// http page offers to open the page itself there. A page that cannot be shown leaves a short
// message in the view; an address the desktop has no browser for stays in the bar, selected
// for copying, with a word of why. The control hears of a page that has loaded (NavigateComplete).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "uikit/qt/control_overlay.h"
#include "uikit/qt/desktop_browser.h"

namespace uikit::qt {

// Gets the body of an http `url` and hands it to `done` on the window thread: empty when the
// request failed. `done` may be called at once or long after the view is gone.
using PageFetcher =
    std::function<void(const std::string& url, std::function<void(std::optional<std::string> body)> done)>;

// The overlay of a WebBrowser control, its engine while it lives; null for another kind of
// control. Without a fetcher an http page shows why it cannot be loaded. Links and the page
// itself go to the desktop's browser through `open_url`.
std::unique_ptr<ControlOverlay> MakeWebView(Control& control, const OverlayContext& context, PageFetcher fetcher,
                                            UrlOpener open_url = OpenWithDesktop);

}  // namespace uikit::qt

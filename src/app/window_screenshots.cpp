/*
 * Builds the recorder's picture source. A grabbed front dialog takes priority and is named by the
 * dialog; otherwise the main window is grabbed and named after the child that its "switch" tab
 * layout shows, mapped through kPages.
 */
#include "app/window_screenshots.h"

#include <utility>

#include "uikit/container.h"
#include "uikit/qt/window_grab.h"

namespace app {

namespace {

// The layout's pages by the names the skin gives them.
constexpr std::pair<const char*, const char*> kPages[] = {
    {"vl_report", "report"}, {"vl_app", "tests"},      {"vl_self", "diagnosis"}, {"vl_runtest", "run"},
    {"vl_tracetest", "trace"}, {"vl_segtest", "segment"}, {"vl_webtest", "loading"},
};

}  // namespace

std::string PageName(const uikit::WindowImplBase& main) {
  const auto* pages = main.FindControl<uikit::TabLayout>("switch");
  if (pages == nullptr) return "main";
  const int index = pages->selected_index();
  // A selection that is out of range, such as a negative index, is treated as the plain main
  // window.
  if (index < 0 || static_cast<std::size_t>(index) >= pages->count()) return "main";
  const std::string& name = pages->child(static_cast<std::size_t>(index))->name();
  for (const auto& [control, page] : kPages) {
    if (name == control) return page;
  }
  // A page that is not in kPages is named by its position, for example "page3".
  return "page" + std::to_string(index);
}

ScreenshotSource ClientScreenshots(const uikit::WindowImplBase& main) {
  return [&main]() -> std::optional<Screenshot> {
    if (auto dialog = uikit::qt::GrabFrontDialog()) return Screenshot{std::move(dialog->name), std::move(dialog->png)};
    std::optional<std::string> png = uikit::qt::GrabWindowPng(main);
    // Without a picture of the main window there is no screenshot this tick, and the recorder
    // skips an empty result.
    if (!png) return std::nullopt;
    return Screenshot{PageName(main), std::move(*png)};
  };
}

}  // namespace app

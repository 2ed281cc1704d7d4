#pragma once
// The controls of the main window's skin that the client addresses by name, looked up once
// when the window has been built: the frame's own here, each page's with its page. Controls made
// per item (task rows, hop rows) are rebuilt, so they are looked up by name each time.
#include <string>
#include <vector>

#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/control.h"
#include "uikit/edit.h"
#include "uikit/web_browser.h"
#include "uikit/window_impl_base.h"

namespace ui {

// The page indices of the skin's tab layout ("switch").
enum Page { kReportPage = 0, kAppPage = 1, kSelfPage = 2, kRunPage = 3, kTracePage = 4, kWebTestPage = 6, kWebPage = 7 };

struct FrameControls {
  uikit::Label* version = nullptr;
  uikit::Button* check_version = nullptr;
  uikit::Option* op_report = nullptr;
  uikit::Option* op_app = nullptr;
  uikit::Option* op_self = nullptr;
  uikit::TabLayout* pages = nullptr;  // "switch"
  uikit::Control* vl_report = nullptr;
  uikit::Control* vl_app = nullptr;
  uikit::Control* vl_self = nullptr;
  uikit::Control* vl_tracetest = nullptr;
  uikit::Control* vl_segtest = nullptr;
  uikit::Control* result = nullptr;
  uikit::Control* tips = nullptr;
  uikit::Control* use = nullptr;
  uikit::Control* account = nullptr;
  uikit::Edit* diyurl = nullptr;
  // Optional: a skin may leave it out.
  uikit::Control* bt_use = nullptr;
};

// Looks one control up; a required one that is absent or of another kind goes to `missing`.
template <class T>
void FindControlOf(const uikit::WindowImplBase& window, const char* name, T*& slot, std::vector<std::string>* missing) {
  slot = window.FindControl<T>(name);
  if (slot == nullptr && missing != nullptr) missing->emplace_back(name);
}

FrameControls FindFrameControls(const uikit::WindowImplBase& window, std::vector<std::string>& missing);

// Null-tolerant setters, so a skin without a control degrades instead of crashing.
void SetText(uikit::Control* control, std::string text);
void SetVisible(uikit::Control* control, bool visible);
void SelectPage(uikit::TabLayout* pages, Page page);

// The tab that names a page: the run and the loading page are the application tests', the trace
// page is the diagnosis'. Null for a page without a tab.
uikit::Option* TabOf(const FrameControls& controls, int page);

// The side panel's parts that go with a page.
struct SidePanel {
  bool result = false;  // the run's rating, button and tips: only beside the run
  bool tips = false;    // how the tests differ
  bool use = false;     // what the client does in the background
};
SidePanel SidePanelOf(int page);

}  // namespace ui

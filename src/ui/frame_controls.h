#pragma once
// The controls of the main window's skin that the client addresses by name, looked up once
// when the window has been built. Controls made per item (task rows, hop rows) are not here:
// they are rebuilt, so they are looked up by name each time.
#include <string>
#include <vector>

#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/control.h"
#include "uikit/edit.h"
#include "uikit/web_browser.h"

namespace uikit {
class WindowImplBase;
}

namespace ui {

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
  uikit::Container* vl_runtest = nullptr;
  uikit::Control* vl_tracetest = nullptr;
  uikit::Control* vl_segtest = nullptr;
  uikit::Button* bt_test = nullptr;
  uikit::Control* score = nullptr;
  uikit::Control* score_loading = nullptr;
  uikit::Control* result = nullptr;
  uikit::Control* tips = nullptr;
  uikit::Control* use = nullptr;
  uikit::Control* result_tips = nullptr;
  uikit::Control* account = nullptr;
  uikit::Control* autotips = nullptr;
  uikit::Edit* diyurl = nullptr;
  uikit::Control* lanscore = nullptr;
  uikit::Control* wanscore = nullptr;
  uikit::Control* idcscore = nullptr;
  uikit::Control* report_tips = nullptr;
  uikit::Control* bt_segtest = nullptr;
  // Optional: a skin may leave them out.
  uikit::Control* bt_use = nullptr;
  uikit::WebBrowser* ie = nullptr;
};

// Finds every control; `missing` receives the name of each required one that is absent or of
// another kind.
FrameControls FindFrameControls(const uikit::WindowImplBase& window, std::vector<std::string>& missing);

// Null-tolerant setters, so a skin without a control degrades instead of crashing.
void SetText(uikit::Control* control, std::string text);
void SetVisible(uikit::Control* control, bool visible);

}  // namespace ui

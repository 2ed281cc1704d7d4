/*
 * Looks up the main window's named controls once into a FrameControls, and provides the
 * null-tolerant setters and the mappings from a page index to its tab and its side panel.
 * FindFrameControls appends each required name it cannot find to the caller's `missing` list. The
 * setters turn a null control into a no-op. TabOf and SidePanelOf take a plain int, so an index
 * outside the enum still gets an answer: no tab, or the "use" panel.
 */
#include "ui/frame_controls.h"

namespace ui {

FrameControls FindFrameControls(const uikit::WindowImplBase& window, std::vector<std::string>& missing) {
  FrameControls c;
  auto* m = &missing;
  FindControlOf(window, "version", c.version, m);
  FindControlOf(window, "check_version", c.check_version, m);
  FindControlOf(window, "op_report", c.op_report, m);
  FindControlOf(window, "op_app", c.op_app, m);
  FindControlOf(window, "op_self", c.op_self, m);
  // The skin names the tab layout "switch", not "pages".
  FindControlOf(window, "switch", c.pages, m);
  FindControlOf(window, "vl_report", c.vl_report, m);
  FindControlOf(window, "vl_app", c.vl_app, m);
  FindControlOf(window, "vl_self", c.vl_self, m);
  FindControlOf(window, "vl_tracetest", c.vl_tracetest, m);
  FindControlOf(window, "vl_segtest", c.vl_segtest, m);
  FindControlOf(window, "result", c.result, m);
  FindControlOf(window, "tips", c.tips, m);
  FindControlOf(window, "use", c.use, m);
  FindControlOf(window, "account", c.account, m);
  FindControlOf(window, "diyurl", c.diyurl, m);
  // A null `missing` list makes bt_use optional, so a skin without it reports nothing missing.
  FindControlOf(window, "bt_use", c.bt_use, nullptr);
  return c;
}

void SetText(uikit::Control* control, std::string text) {
  if (control != nullptr) control->SetText(std::move(text));
}

void SetVisible(uikit::Control* control, bool visible) {
  if (control != nullptr) control->SetVisible(visible);
}

void SelectPage(uikit::TabLayout* pages, Page page) {
  if (pages != nullptr) pages->SelectItem(page);
}

// Several pages share a tab: the run and web-test pages light the application tab, and the trace
// page lights the self-test tab. kWebPage (7), the unused index 5 and any other value get null.
uikit::Option* TabOf(const FrameControls& controls, int page) {
  switch (page) {
    case kReportPage: return controls.op_report;
    case kAppPage:
    case kRunPage:
    case kWebTestPage: return controls.op_app;
    case kSelfPage:
    case kTracePage: return controls.op_self;
    default: return nullptr;
  }
}

SidePanel SidePanelOf(int page) {
  switch (page) {
    case kReportPage: return {.use = true};
    case kRunPage:
    case kWebTestPage: return {.result = true};
    case kAppPage:
    case kSelfPage:
    case kTracePage: return {.tips = true};
    // An unknown page falls back to the same panel as the report page.
    default: return {.use = true};
  }
}

}  // namespace ui

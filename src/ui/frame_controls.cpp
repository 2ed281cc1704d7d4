#include "ui/frame_controls.h"

#include "uikit/window_impl_base.h"

namespace ui {

namespace {

template <class T>
void Find(const uikit::WindowImplBase& window, const char* name, T*& slot, std::vector<std::string>* missing) {
  slot = window.FindControl<T>(name);
  if (slot == nullptr && missing != nullptr) missing->emplace_back(name);
}

}  // namespace

FrameControls FindFrameControls(const uikit::WindowImplBase& window, std::vector<std::string>& missing) {
  FrameControls c;
  auto* m = &missing;
  Find(window, "version", c.version, m);
  Find(window, "check_version", c.check_version, m);
  Find(window, "op_report", c.op_report, m);
  Find(window, "op_app", c.op_app, m);
  Find(window, "op_self", c.op_self, m);
  Find(window, "switch", c.pages, m);
  Find(window, "vl_report", c.vl_report, m);
  Find(window, "vl_app", c.vl_app, m);
  Find(window, "vl_self", c.vl_self, m);
  Find(window, "vl_runtest", c.vl_runtest, m);
  Find(window, "vl_tracetest", c.vl_tracetest, m);
  Find(window, "vl_segtest", c.vl_segtest, m);
  Find(window, "bt_test", c.bt_test, m);
  Find(window, "score", c.score, m);
  Find(window, "score_loading", c.score_loading, m);
  Find(window, "result", c.result, m);
  Find(window, "tips", c.tips, m);
  Find(window, "use", c.use, m);
  Find(window, "result_tips", c.result_tips, m);
  Find(window, "account", c.account, m);
  Find(window, "autotips", c.autotips, m);
  Find(window, "diyurl", c.diyurl, m);
  Find(window, "lanscore", c.lanscore, m);
  Find(window, "wanscore", c.wanscore, m);
  Find(window, "idcscore", c.idcscore, m);
  Find(window, "report_tips", c.report_tips, m);
  Find(window, "bt_segtest", c.bt_segtest, m);
  Find(window, "bt_use", c.bt_use, nullptr);
  Find(window, "ie", c.ie, nullptr);
  return c;
}

void SetText(uikit::Control* control, std::string text) {
  if (control != nullptr) control->SetText(std::move(text));
}

void SetVisible(uikit::Control* control, bool visible) {
  if (control != nullptr) control->SetVisible(visible);
}

}  // namespace ui

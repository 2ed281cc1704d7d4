#pragma once
// The report page: the segment test's three labels with their tooltips, and its tips.
#include <string>
#include <vector>

#include "session/session_events.h"
#include "uikit/window_impl_base.h"

namespace ui {

class ReportPage {
 public:
  // Looks its controls up; the names of required ones that are absent go to `missing`.
  ReportPage(const uikit::WindowImplBase& window, std::vector<std::string>& missing);

  void Draw(const session::SessionEvent& event);

 private:
  void ShowMeasuring(bool network_alive);
  void ShowResults(const session::event::SegmentResultsReady& ready);

  uikit::Control* lanscore_ = nullptr;
  uikit::Control* wanscore_ = nullptr;
  uikit::Control* idcscore_ = nullptr;
  uikit::Control* report_tips_ = nullptr;
};

}  // namespace ui

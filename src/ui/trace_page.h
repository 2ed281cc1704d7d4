#pragma once
// The diagnosis page's trace test: the host being traced, a row per hop of its route with the
// locations the server finds for them, its delay, and the five lines on the path.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "session/session_events.h"
#include "uikit/container.h"
#include "uikit/label.h"
#include "uikit/window_impl_base.h"

namespace ui {

class TracePage {
 public:
  TracePage(uikit::WindowImplBase& window, uikit::TabLayout* pages, std::vector<std::string>& missing);

  void Draw(const session::SessionEvent& event);

 private:
  void ShowStarted(const std::string& host);
  void ShowStopped(session::event::TraceStop why);
  void ShowPing(const session::event::TracePing& ping);
  void ShowLocations(const std::string& answer);
  void ShowVerdict(const session::event::TraceVerdict& verdict);
  void SetLine(std::size_t line, const std::string& text, std::optional<diag::Rating> rating);

  uikit::WindowImplBase& window_;  // hop rows are rebuilt: their labels are looked up by name
  uikit::TabLayout* pages_;
  uikit::Container* hop_list_ = nullptr;
  uikit::Control* dest_url_ = nullptr;
  uikit::Control* ping_ = nullptr;
  uikit::Control* trace_ = nullptr;
  std::vector<uikit::Label*> lines_;  // resultLine0 to resultLine4
};

}  // namespace ui

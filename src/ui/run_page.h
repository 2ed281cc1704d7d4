#pragma once
// The run page: the loading page while a list is on its way, then a row per task group of the
// list, the run's progress through them, their verdicts and the overall rating; and the
// count-down of the automatic test.
#include <string>
#include <vector>

#include "session/session_events.h"
#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/web_browser.h"
#include "uikit/window_impl_base.h"

namespace ui {

class RunPage {
 public:
  RunPage(uikit::WindowImplBase& window, uikit::TabLayout* pages, std::vector<std::string>& missing);

  void Draw(const session::SessionEvent& event);

  // What the run button shows and what the user did with it.
  bool OffersCancel() const;
  void ShowSelfChosenRun(const tasks::TaskList& list);
  void ShowCancelled();
  void ShowReturned();
  void ClearTips() const;

 private:
  void ShowLoading();
  void ShowListFailed();
  void ShowList(const session::event::TaskListShown& shown);
  void ShowGroupStarted(const std::string& gid);
  void ShowVerdict(const tasks::Verdict& verdict);
  void ShowRating(const session::event::RunRated& rated);
  void ShowAwaitingUploads(const session::event::RunAwaitingUploads& awaiting);
  void ShowUnrated();
  void ShowCountdown(int seconds);
  void OfferReturn();

  uikit::WindowImplBase& window_;  // rows are rebuilt: their controls are looked up by name
  uikit::TabLayout* pages_;
  uikit::Container* rows_ = nullptr;  // vl_runtest
  uikit::Button* bt_test_ = nullptr;
  uikit::Control* score_ = nullptr;
  uikit::Control* score_loading_ = nullptr;
  uikit::Control* result_tips_ = nullptr;
  uikit::Control* autotips_ = nullptr;
  uikit::Control* bt_segtest_ = nullptr;
  uikit::WebBrowser* ie_ = nullptr;  // optional: a skin may leave it out
  int scroll_ = 0;
};

}  // namespace ui

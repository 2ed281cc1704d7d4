#pragma once
// The run of the shown list: the selected groups in order, each group's tasks one after the
// other, uploads of the ticked tasks' results and a verdict request after each group (their
// answers go to the order's handlers). The user's cancel stops the running engine; the group still gets its verdict
// request, and every later selected group is only marked cancelled.
//
// The run happens on a thread of its own and never touches a control: every effect on the
// window goes through the view, which the window implements by posting to its own thread.

#include <memory>
#include <string>

#include "tasks/run_order.h"

namespace tasks {

class ShownRunView {
 public:
  virtual ~ShownRunView() = default;
  virtual void RunStarted() = 0;                              // score_loading shown, scroll offset 0
  virtual void GroupCancelled(const std::string& gid) = 0;    // comment "取消"
  virtual void GroupStarted(const std::string& gid) = 0;      // loading image shown, row scrolled to top
  virtual void VerdictRequested(const std::string& gid) = 0;  // told before the request starts
  virtual void GroupEnded(const std::string& gid) = 0;        // loading image hidden
  virtual void RunEnded() = 0;                                // score_loading hidden, timer 1 when autotask
};

// The thread's body; returns when the run is over.
void RunShownList(const RunOrder& order, const RunSettings& settings, ShownRunView& view);

// Starts RunShownList on a detached thread that owns the view; returns at once.
void StartShownRun(RunOrder order, RunSettings settings, std::shared_ptr<ShownRunView> view);

}  // namespace tasks

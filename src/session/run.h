#pragma once
// One run of a task list as the session keeps it: the id its uploads and verdict requests carry,
// its list and type, its own cancel event, and the busy it holds until it is over. Runs never
// share any of these, so one run's end, verdicts or cancel cannot act on another.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tasks/task_list.h"
#include "util/child_process.h"

namespace session {

enum class Busy {
  kNone,
  kManual,  // a self-chosen run the user started
  kAuto,    // a run of a downloaded simple or advanced list
};

struct Run {
  std::uint64_t serial = 0;
  std::string test_id;
  std::string list_type;
  tasks::SharedTaskList list;
  std::shared_ptr<util::CancelEvent> cancel = std::make_shared<util::CancelEvent>();
  Busy busy = Busy::kNone;
  bool automatic = false;  // started by the count-down or the test period
  int verdicts_outstanding = 0;  // requested, neither answered nor failed yet
  bool ended = false;            // the last engine is done
  bool cancelled = false;
  bool verdict_failed = false;
  std::optional<int> overall;  // once every selected group has its score
  bool settled = false;        // its outcome is told: a rating, none, or results still waiting
  bool rated = false;
  std::size_t waiting_told = 0;  // its results still waiting for the server, as last told
  bool asked_again = false;    // its verdicts asked for anew once its waiting results were delivered

  // Every verdict request answers exactly once, so this comes for every run that ends.
  bool Over() const { return ended && verdicts_outstanding == 0; }
  // The busy is released by a rating, a cancel or the run's end, whichever comes first.
  bool Holds(Busy kind) const { return busy == kind && !rated && !cancelled && !asked_again && !Over(); }
};

}  // namespace session

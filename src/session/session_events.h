#pragma once
// What the session tells its observer (the window), one typed event for each change the window
// draws, and the questions it asks the user through it. Events arrive on the window thread, in
// the order the session decided them; an event names no control, only what happened.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "config/account_answer.h"
#include "diag/segment_blame.h"
#include "diag/segment_rating.h"
#include "tasks/task_list.h"
#include "tasks/verdict.h"

namespace session {

namespace event {

// The report page's segment test.
struct SegmentTestStarted {
  bool network_alive = true;  // false: nothing is measured, the network is down
};
struct SegmentRunStarted {};  // the network came back and a run measures anew
struct SegmentResultsReady {
  diag::SegmentResults results;
  diag::MeasuredPoints measured;
  diag::Blame blame;
  diag::Spoilers spoilers;  // what held on the PC while it measured
};

// The count-down before the automatic test, each second; 0 when it has run out.
struct CountdownChanged {
  int seconds = 0;
};
struct AutomaticTestStarted {};

// The task list of the run page.
struct TaskListLoading {};
struct TaskListFailed {};
struct TaskListShown {
  tasks::SharedTaskList list;
  std::string list_type;
  bool self_chosen = false;  // the user picks tasks before anything runs
};

// The run on the run page: only that run's events are told.
struct RunStarted {};
struct GroupStarted {
  std::string gid;
};
struct GroupCancelled {
  std::string gid;
};
struct GroupEnded {
  std::string gid;
};
struct RunEnded {};  // its last engine is done; verdicts may still be on their way
struct GroupVerdict {
  tasks::Verdict verdict;
};
struct RunRated {
  std::string test_id;
  int overall = 0;
};
struct RunUnrated {};  // the run is over without a rating: a verdict request failed
// The run is over, but the server does not have all its results: a rating would judge less
// than was measured. Told again as the count falls; at 0 the verdicts are asked for anew.
struct RunAwaitingUploads {
  std::size_t results = 0;
  std::vector<std::string> gids;  // the groups they belong to: the server judged them without
};

// Results kept in the spool until the server has them (all runs', fresh uploads on their first
// way aside); told when the count changes.
struct UploadsWaiting {
  std::size_t results = 0;
};

struct AccountInfo {
  config::AccountAnswer answer;
};

// A newer version is offered where the package manager updates the programs: the user is told,
// once for each version, and nothing is downloaded.
struct NewerVersionOffered {
  std::string version;  // as numbers only, "1.2.0"
};

// The trace test, for the host the user typed.
enum class TraceStop { kNotConnected, kNoGateway };
struct TraceStarted {
  std::string host;  // whose route the rows will show
};
struct TraceStopped {
  TraceStop why = TraceStop::kNotConnected;
};
struct TraceHop {
  int hop = 0;
  std::string address;  // "*" with delay -1: no answer
  std::int32_t delay_ms = 0;
};
struct TraceDone {
  std::string host;
  int hops = 0;
};
struct TraceUnresolved {
  std::string host;
};
struct TracePing {
  std::string host;
  std::uint32_t delay_ms = 0;
  bool done = false;
};
struct HopLocations {
  std::string answer;  // the server's text, one location per hop
};
struct TraceVerdict {
  diag::SegmentResults results;
  diag::MeasuredPoints measured;
  bool unresolved = false;  // the typed host has no address: nothing was measured there
};

}  // namespace event

using SessionEvent =
    std::variant<event::SegmentTestStarted, event::SegmentRunStarted, event::SegmentResultsReady,
                 event::CountdownChanged, event::AutomaticTestStarted, event::TaskListLoading, event::TaskListFailed,
                 event::TaskListShown, event::RunStarted, event::GroupStarted, event::GroupCancelled,
                 event::GroupEnded, event::RunEnded, event::GroupVerdict, event::RunRated, event::RunUnrated, event::RunAwaitingUploads, event::UploadsWaiting,
                 event::AccountInfo, event::NewerVersionOffered, event::TraceStarted, event::TraceStopped, event::TraceHop, event::TraceDone,
                 event::TraceUnresolved, event::TracePing, event::HopLocations, event::TraceVerdict>;

enum class Question {
  kDownloadUpdate,  // a newer version is offered
  kInstallUpdate,   // its package has arrived and passed its checks
};

class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  virtual void OnSessionEvent(const SessionEvent& event) = 0;
  // Asked only while the window is shown; true: the user agreed.
  virtual bool Confirm(Question question) = 0;
};

}  // namespace session

// What the history keeps of the session's tests: every segment test as it is told, every trace
// that ran to its end, every rated run. The writer's thread writes them.
#include "diag/host_check.h"
#include "session/client_session.h"
#include "tasks/verdict.h"

namespace session {

namespace {

history::PointFigures Point(std::int32_t loss, std::int32_t delay, bool measured) { return {loss, delay, measured}; }

// "auto" for a run the client started itself, else what the user asked for.
std::string RunType(const Run& run) {
  if (run.automatic) return "auto";
  constexpr std::string_view kPrefix = "download_";
  return run.list_type.starts_with(kPrefix) ? run.list_type.substr(kPrefix.size()) : run.list_type;
}

}  // namespace

void ClientSession::KeepSegment(const event::SegmentResultsReady& ready) {
  if (!history_) return;
  const diag::SegmentResults& r = ready.results;
  history::SegmentRecord record;
  record.time = services_.wall_clock();
  record.campus = Point(r.campus_loss, r.campus_delay, ready.measured.campus_exit);
  record.carrier = Point(r.carrier_loss, r.carrier_delay, true);
  record.destination = Point(r.destination_loss, r.destination_delay, ready.measured.destination);
  record.blame = diag::BlameName(ready.blame.segment);
  record.confidence = diag::ConfidenceName(ready.blame.confidence);
  record.host_score = diag::ScoreHost(host_facts_).score;
  record.wifi_signal = host_facts_.wireless ? host_facts_.signal : -1;
  record.cpu_load = host_facts_.cpu_load;
  history_->Append(std::move(record));
}

void ClientSession::KeepTrace() {
  if (!history_) return;
  history_->Append(history::TraceRecord{services_.wall_clock(), state_.trace_target, trace_.hops});
}

void ClientSession::KeepRun(const Run& run) {
  if (!history_ || !run.overall) return;
  history::RunRecord record{services_.wall_clock(), run.test_id, RunType(run), {}, *run.overall};
  for (const tasks::TaskGroup& group : run.list->groups) {
    if (group.selected && !group.score.empty()) {
      record.groups.push_back({group.gid, group.alias, tasks::ScoreValue(group.score)});
    }
  }
  history_->Append(std::move(record));
}

}  // namespace session

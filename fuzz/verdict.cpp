// The server's verdict on a task group, and the overall rating the session derives from it.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "tasks/verdict.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::AsText(data, size);
  const std::optional<tasks::Verdict> verdict = tasks::ParseVerdict(body);
  // Bodies the parser refuses leave nothing further to check.
  if (!verdict) return 0;
  const int score = tasks::ScoreValue(verdict->qoe);

  // There are two groups. The first is unselected, with a gid that cannot equal the verdict's
  // because it has an extra "x". The second carries the verdict's gid. Only the second may take
  // the score and help link.
  tasks::TaskList list;
  list.groups.resize(2);
  list.groups[0].gid = verdict->gid + "x";
  list.groups[0].selected = false;
  list.groups[1].gid = verdict->gid;
  const tasks::TaskList applied = tasks::WithVerdict(list, *verdict);
  FUZZ_CHECK(applied.groups[1].score == verdict->qoe && applied.groups[1].help_url == verdict->help);
  FUZZ_CHECK(applied.groups[0].score.empty());
  const std::optional<int> overall = tasks::OverallScore(applied);
  // An overall score must exist exactly when the verdict has a qoe. When it does, it must equal
  // that qoe's ScoreValue, since the second group is the only one scored.
  FUZZ_CHECK(overall.has_value() == !verdict->qoe.empty());
  if (overall) {
    FUZZ_CHECK(*overall == score);
    // The recomputed figure built from the overall score and the kpi, success and comment scores
    // must not exceed 100.
    FUZZ_CHECK(tasks::RecomputedIdc(*overall, tasks::ScoreValue(verdict->kpi), tasks::ScoreValue(verdict->success),
                                    tasks::ScoreValue(verdict->comment)) <= 100);
  }
  return 0;
}

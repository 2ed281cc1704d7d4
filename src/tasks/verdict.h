#pragma once
// The server's verdict on one task group, and the overall rating derived from the verdicts of
// every selected group. Pure functions: the session applies them.
//
//   <result><gid id="7"/><success value="1"/><qoe value="87"/><kpi value="..."/>
//           <comment value="..."/><help value="http://..."/></result>

#include <optional>
#include <string>
#include <string_view>

#include "tasks/task_list.h"

namespace tasks {

struct Verdict {
  std::string gid;
  std::string success;  // read, not used
  std::string qoe;      // the score as text, 0 to 100
  std::string kpi;      // key figures, may hold rich-text markup
  std::string comment;  // read, not used
  std::string help;     // URL of the group's help page

  bool operator==(const Verdict&) const = default;
};

// The document converted with Utf8ToNarrow and read as XML; empty unless all six values are there.
std::optional<Verdict> ParseVerdict(std::string_view body);

// A score read as the C library's atoi reads it (blanks, a sign, digits; no digits is 0), but a
// number out of range is clamped rather than undefined.
int ScoreValue(std::string_view text);


// The mean of the selected groups' scores (truncated), once every selected group has one;
// empty while one is missing or when no group is selected.
std::optional<int> OverallScore(const TaskList& list);

// The idc segment score after an overall rating: overall / (lan/100) / (isp/100) when lan and
// isp are both above 0, else the old idc; capped at 100 either way.
int RecomputedIdc(int overall, int lan, int isp, int idc);

// The list with the verdict applied: the first group with its gid takes its score (qoe) and help URL.
TaskList WithVerdict(const TaskList& list, const Verdict& verdict);

}  // namespace tasks

/*
 * Parses the server's per-group verdict XML and turns group scores into ratings. ParseVerdict
 * reads six required attributes and returns nothing on any ptree error or excess nesting.
 * WithVerdict stores one verdict's qoe and help into a copied list. OverallScore averages the
 * selected groups' scores through ScoreValue, and RecomputedIdc derives the idc figure from that
 * average.
 */
#include "tasks/verdict.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <climits>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "util/text.h"
#include "util/xml_depth.h"

namespace tasks {
namespace {

namespace pt = boost::property_tree;

// Matches isspace in the C locale (space, tab, newline, vertical tab, form feed, carriage return)
// without depending on the current locale.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<Verdict> ParseVerdict(std::string_view body) {
  try {
    std::string narrow = util::Utf8ToNarrow(body);
    if (!util::XmlDepthWithin(narrow)) return std::nullopt;
    std::istringstream text(std::move(narrow));
    pt::ptree document;
    pt::read_xml(text, document);
    Verdict verdict;
    verdict.gid = document.get<std::string>("result.gid.<xmlattr>.id");
    verdict.success = document.get<std::string>("result.success.<xmlattr>.value");
    verdict.qoe = document.get<std::string>("result.qoe.<xmlattr>.value");
    verdict.kpi = document.get<std::string>("result.kpi.<xmlattr>.value");
    verdict.comment = document.get<std::string>("result.comment.<xmlattr>.value");
    verdict.help = document.get<std::string>("result.help.<xmlattr>.value");
    return verdict;
  } catch (const pt::ptree_error&) {
    return std::nullopt;
  }
}

int ScoreValue(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsCSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > static_cast<std::int64_t>(INT_MAX) + 1) break;  // clamped below; more digits change nothing
  }
  // Example: "-2147483648" accumulates 2147483648 and negates to exactly INT_MIN; "99999999999"
  // stops once past INT_MAX+1 and clamps to INT_MAX.
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::optional<int> OverallScore(const TaskList& list) {
  std::int64_t sum = 0;
  std::int64_t count = 0;
  for (const TaskGroup& group : list.groups) {
    if (!group.selected) continue;
    if (group.score.empty()) return std::nullopt;
    sum += ScoreValue(group.score);
    ++count;
  }
  if (count == 0) return std::nullopt;
  // Example: scores "80", "75" and "90" sum to 245 over 3, giving 81; the 64-bit sum keeps many
  // clamped scores from overflowing.
  return static_cast<int>(sum / count);
}

int RecomputedIdc(int overall, int lan, int isp, int idc) {
  if (lan > 0 && isp > 0) {
    // Example: overall 60, lan 90, isp 80 gives 60/0.9/0.8 = 83.3, truncated to 83; overall 90,
    // lan 80, isp 80 gives 140, returned as 100.
    const double value = std::trunc(overall / (lan / 100.0) / (isp / 100.0));
    if (value >= 100) return 100;
    idc = value < INT_MIN ? INT_MIN : static_cast<int>(value);
  }
  return idc >= 100 ? 100 : idc;
}

TaskList WithVerdict(const TaskList& list, const Verdict& verdict) {
  TaskList changed = list;
  for (TaskGroup& group : changed.groups) {
    // Only the first match changes; a later group sharing the gid keeps its old score.
    if (group.gid != verdict.gid) continue;
    group.score = verdict.qoe;
    group.help_url = verdict.help;
    break;
  }
  return changed;
}

}  // namespace tasks

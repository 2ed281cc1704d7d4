/*
 * Tests the verdict side of a task run. ParseVerdict reads six attribute values from the server's
 * XML, decoding entities and changing nothing else, and yields nullopt whenever one is missing or
 * the document is malformed. ScoreValue reads a score the way atoi does but saturates instead of
 * overflowing. OverallScore averages the scores of the selected groups once all of them have one.
 * RecomputedIdc rescales overall by the lan and isp scores. WithVerdict copies a verdict into the
 * first group with a matching gid in a new list.
 */
#include "tasks/verdict.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

namespace tasks {
namespace {

using ::testing::ElementsAre;

// The document opens with a byte-order mark and an XML declaration. The kpi attribute holds
// escaped markup followed by non-ASCII bytes, and the help URL holds an escaped '&'.
constexpr const char* kVerdict =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<result><gid id=\"7\"/><success value=\"1\"/><qoe value=\"87.5\"/>"
    "<kpi value=\"&lt;b&gt;12 ms&lt;/b&gt; \xE6\x97\xB6\xE5\xBB\xB6\"/><comment value=\"ok\"/>"
    "<help value=\"http://web.campus.test/help?g=7&amp;x=1\"/></result>";

TEST(ParseVerdict, ReadsAllSixValuesAsTheyAre) {
  const std::optional<Verdict> verdict = ParseVerdict(kVerdict);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->gid, "7");
  EXPECT_EQ(verdict->success, "1");
  EXPECT_EQ(verdict->qoe, "87.5");
  // Entities are decoded to '<', '>' and '&', and the non-ASCII bytes pass through unchanged.
  EXPECT_EQ(verdict->kpi, "<b>12 ms</b> \xE6\x97\xB6\xE5\xBB\xB6");
  EXPECT_EQ(verdict->comment, "ok");
  EXPECT_EQ(verdict->help, "http://web.campus.test/help?g=7&x=1");
}

TEST(ParseVerdict, AVerdictMissingAnyValueOrMalformedIsDropped) {
  const std::string elements[] = {"<gid id=\"7\"/>",          "<success value=\"1\"/>", "<qoe value=\"87\"/>",
                                  "<kpi value=\"k\"/>",       "<comment value=\"c\"/>", "<help value=\"h\"/>"};
  // Leaves out each of the six elements in turn. Every one of the six is required.
  for (std::size_t missing = 0; missing < std::size(elements); ++missing) {
    std::string document = "<result>";
    for (std::size_t i = 0; i < std::size(elements); ++i) {
      if (i != missing) document += elements[i];
    }
    document += "</result>";
    EXPECT_EQ(ParseVerdict(document), std::nullopt) << document;
  }
  // The inputs are an empty string, an unclosed root, a wrong root element, gid with "value"
  // instead of "id", and 100000 unmatched '<'. Each of them must yield nullopt.
  const std::string others[] = {
      "",
      "<result>",
      "<answer><gid id=\"7\"/></answer>",
      "<result><gid value=\"7\"/><success value=\"1\"/><qoe value=\"8\"/><kpi value=\"k\"/>"
      "<comment value=\"c\"/><help value=\"h\"/></result>",  // gid's id attribute missing
      std::string(100000, '<'),
  };
  for (const std::string& document : others) EXPECT_EQ(ParseVerdict(document), std::nullopt) << document.substr(0, 80);
}

TEST(ScoreValue, ReadsAsAtoiWithoutOverflow) {
  // Leading whitespace and one sign are skipped, and digits are read up to the first non-digit, so
  // "87.5" gives 87 and " \t\n+90x" gives 90. No digits, as in "abc" or "- 5", gives 0. Values
  // past the int range saturate at INT_MAX or INT_MIN.
  const std::pair<const char*, int> cases[] = {
      {"87", 87},         {"87.5", 87},       {" \t\n+90x", 90},     {"-5", -5},         {"", 0},
      {"abc", 0},         {"- 5", 0},         {"0091", 91},          {"2147483647", INT_MAX},
      {"2147483648", INT_MAX}, {"99999999999999999999999", INT_MAX}, {"-2147483648", INT_MIN},
      {"-99999999999999999999", INT_MIN},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ScoreValue(text), value) << text;
}

TaskGroup Group(std::string gid, std::string score, bool selected = true) {
  TaskGroup group;
  group.gid = std::move(gid);
  group.score = std::move(score);
  group.selected = selected;
  return group;
}

TEST(OverallScore, IsTheTruncatedMeanOnceEverySelectedGroupHasAScore) {
  struct Case {
    std::vector<TaskGroup> groups;
    std::optional<int> overall;
  };
  // (90+85+71)/3 = 82, and 139/2 = 69.5 becomes 69. Unselected groups are ignored even when their
  // score is empty. A selected group with an empty score, or no selected group at all, gives
  // nullopt. "abc" counts as 0 and "87.9" as 87, giving 43. (-7+0)/2 becomes -3. Two INT_MAX
  // scores give INT_MAX, so the sum must not overflow.
  const Case cases[] = {
      {{Group("1", "90"), Group("2", "85"), Group("3", "71")}, 82},
      {{Group("1", "70"), Group("2", "69")}, 69},
      {{Group("1", "70"), Group("2", "69"), Group("3", "", false), Group("4", "5", false)}, 69},
      {{Group("1", "90"), Group("2", "")}, std::nullopt},
      {{Group("1", "90", false)}, std::nullopt},
      {{}, std::nullopt},
      {{Group("1", "abc"), Group("2", "87.9")}, 43},
      {{Group("1", "-7"), Group("2", "0")}, -3},  // truncated toward zero
      {{Group("1", "2147483647"), Group("2", "2147483647")}, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OverallScore(TaskList{true, c.groups}), c.overall) << c.groups.size() << " groups";
  }
}

TEST(RecomputedIdc, DividesOverallByTheLowerSegmentsAndCapsAt100) {
  struct Case {
    int overall, lan, isp, idc, expected;
  };
  // The result is overall*10000/(lan*isp), truncated and capped at 100. For example,
  // 82/(0.80*0.95) = 107.9 becomes 100, and 60/0.76 = 78.9 becomes 78. When lan or isp is zero or
  // negative, the idc passed in is kept but still capped, so 120 becomes 100. A huge negative
  // quotient saturates at INT_MIN.
  const Case cases[] = {
      {82, 80, 95, 0, 100},    // 107 before the cap
      {60, 80, 95, 0, 78},     // 78.9 truncated
      {82, 0, 95, 55, 55},     // no lan score: the earlier idc stays
      {82, 80, 0, 120, 100},   // ... capped all the same
      {82, -1, 95, 40, 40},
      {-2000000000, 1, 1, 0, INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecomputedIdc(c.overall, c.lan, c.isp, c.idc), c.expected)
        << c.overall << " " << c.lan << " " << c.isp << " " << c.idc;
  }
}

TEST(WithVerdict, TheFirstGroupWithTheGidTakesScoreAndHelp) {
  // The verdict's third value, qoe, becomes the group's score. Only the first group with gid 7
  // changes, even though a later one shares that gid.
  const TaskList list{true, {Group("3", ""), Group("7", "10"), Group("7", "")}};
  Verdict verdict{"7", "1", "87.5", "k", "c", "http://h/help"};
  const TaskList changed = WithVerdict(list, verdict);
  ASSERT_EQ(changed.groups.size(), 3u);
  EXPECT_EQ(changed.groups[0].score, "");
  EXPECT_EQ(changed.groups[1].score, "87.5");
  EXPECT_EQ(changed.groups[1].help_url, "http://h/help");
  EXPECT_EQ(changed.groups[2].score, "");
  EXPECT_EQ(list.groups[1].score, "10") << "the list handed in stays as it was";

  // A gid that matches no group leaves every score as it was.
  verdict.gid = "9";
  const TaskList unchanged = WithVerdict(list, verdict);
  for (std::size_t i = 0; i < list.groups.size(); ++i) EXPECT_EQ(unchanged.groups[i].score, list.groups[i].score);
}

}  // namespace
}  // namespace tasks

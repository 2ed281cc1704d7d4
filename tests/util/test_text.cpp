#include "util/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace util {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(WideToNarrow, ConvertsUtf16ToUtf8) {
  struct Case {
    std::u16string wide;
    std::string narrow;
  };
  const Case cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u661F\u5C9A\u6821\u56ED", "\xE6\x98\x9F\xE5\xB2\x9A\xE6\xA0\xA1\xE5\x9B\xAD"},  // 星岚校园
      {u"\U0001F600", "\xF0\x9F\x98\x80"},                                             // surrogate pair
      {u"a\xD800", "a" + kReplacement},                                                 // high at the end
      {u"\xDC00z", kReplacement + "z"},                                                 // lone low
      {u"\xD800\x0041", kReplacement + "A"},                                            // high before a non-low
  };
  for (const Case& c : cases) EXPECT_EQ(WideToNarrow(c.wide), c.narrow);
}

TEST(Utf8ToNarrow, DropsOnlyALeadingByteOrderMark) {
  EXPECT_EQ(Utf8ToNarrow("\xEF\xBB\xBF<tasklist/>"), "<tasklist/>");
  EXPECT_EQ(Utf8ToNarrow("\xEF\xBB\xBF\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");
  EXPECT_EQ(Utf8ToNarrow("a\xEF\xBB\xBF"), "a\xEF\xBB\xBF");
  EXPECT_EQ(Utf8ToNarrow("\xEF\xBB"), kReplacement);  // a cut-off mark is just a broken sequence
}

TEST(Utf8ToNarrow, RepairsEveryBrokenSequence) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = kReplacement;
  const Case cases[] = {
      {"\xE4\xBC\x98\xE7\xA7\x80", "\xE4\xBC\x98\xE7\xA7\x80"},  // 优秀 stays as it is
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE6\x98", r},                          // cut off at the end: one replacement
      {"\xE6\x98z", r + "z"},                   // cut off before an ASCII byte
      {"\xC0\xAF", r + r},                      // overlong slash
      {"\xED\xA0\x80", r + r + r},              // an encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},      // past U+10FFFF
      {"\x80\x80", r + r},                      // stray continuation bytes
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // four-byte character kept
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToNarrow(c.in), c.out) << ::testing::PrintToString(c.in);
}

TEST(SplitOnDots, KeepsTheNonEmptyPiecesInOrder) {
  EXPECT_THAT(SplitOnDots("2.3.10.4"), ElementsAre("2", "3", "10", "4"));
  EXPECT_THAT(SplitOnDots("..1..2."), ElementsAre("1", "2"));
  EXPECT_THAT(SplitOnDots("1.0.0"), ElementsAre("1", "0", "0"));
  EXPECT_THAT(SplitOnDots("nodots"), ElementsAre("nodots"));
  EXPECT_THAT(SplitOnDots(""), IsEmpty());
  EXPECT_THAT(SplitOnDots("..."), IsEmpty());
}

TEST(SplitOnDots, ReadsOnlyTheFirst1023Characters) {
  std::string text = std::string(1021, 'a') + ".bcd.e";
  EXPECT_THAT(SplitOnDots(text), ElementsAre(std::string(1021, 'a'), "b"));
}

}  // namespace
}  // namespace util

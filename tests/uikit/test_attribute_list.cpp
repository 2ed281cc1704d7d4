/*
 * Tests for reading attribute lists of name="value" pairs, for the typed value parsers used on
 * their values, and for applying a list to controls. The list tests fix the order of pairs, the
 * quoting rules, and how a list that breaks partway keeps the pairs before the break and reports
 * an offset for it. The value tests pin the accepted forms and the limits of colours, integers,
 * flags, rectangles, edges, sizes, pixels, alignment and image descriptors. The last tests check
 * three things: a control applies what parses, it reports each malformed value under its own name,
 * and it accepts the attributes of its kind and of its bases.
 */
#include "uikit/attribute_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "uikit/attribute_values.h"
#include "uikit/button.h"
#include "uikit/label.h"

namespace uikit {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(AttributeList, ReadsPairsInOrderWithBackslashesAndRepeats) {
  // As the client formats a row: the same name twice, a backslash path, blanks between.
  AttributeList list = ParseAttributeList(
      "name=\"gid7\" float=\"true\"  pos=\"15,25,50,60\"\tbkimage=\"img\\ping.png\" bkcolor=\"FFAA00FF\" bkcolor=\"FFFFFFFF\"");
  EXPECT_TRUE(list.complete);
  EXPECT_THAT(list.attributes, ElementsAre(Attribute{"name", "gid7"}, Attribute{"float", "true"},
                                           Attribute{"pos", "15,25,50,60"}, Attribute{"bkimage", "img\\ping.png"},
                                           Attribute{"bkcolor", "FFAA00FF"}, Attribute{"bkcolor", "FFFFFFFF"}));
}

// Either quote mark may delimit a value, and the other mark inside it is plain text. The
// delimiting quotes are not stored, and empty="" is a pair whose value is empty.
TEST(AttributeList, SingleQuotesHoldDoubleQuotesAndTheOtherWayRound) {
  AttributeList list = ParseAttributeList("normalimage=\"file='img\\checked.png' source='0,0,14,14'\" text='say \"hi\"' empty=\"\"");
  EXPECT_TRUE(list.complete);
  EXPECT_THAT(list.attributes, ElementsAre(Attribute{"normalimage", "file='img\\checked.png' source='0,0,14,14'"},
                                           Attribute{"text", "say \"hi\""}, Attribute{"empty", ""}));
}

TEST(AttributeList, BrokenListKeepsThePairsBeforeTheBreak) {
  // pairs counts the entries read before the break. error_offset is the byte offset where the
  // broken item begins.
  struct Case {
    const char* text;
    std::size_t pairs;
    std::size_t error_offset;
  };
  // A list cut short by a fixed-size buffer ends inside a value; others miss "=" or a quote.
  const Case cases[] = {
      {"name=\"a\" text=\"unfinish", 1, 9},
      {"name=\"a\" visible", 1, 9},
      {"name=\"a\" visible=true", 1, 9},
      {"=\"x\"", 0, 0},
      {"name=\"a\" \"stray\"", 1, 9},
  };
  // In the first case, name="a" fills bytes 0 to 7 and the blank is byte 8, so the unfinished text
  // pair starts at 9. Every other case also fails where its second item starts, or at 0 when the
  // list opens with "=".
  for (const Case& c : cases) {
    AttributeList list = ParseAttributeList(c.text);
    EXPECT_FALSE(list.complete) << c.text;
    EXPECT_EQ(list.attributes.size(), c.pairs) << c.text;
    EXPECT_EQ(list.error_offset, c.error_offset) << c.text;
  }
  // An empty or blank-only list is complete and has no pairs, so an empty attribute string is no
  // error.
  EXPECT_TRUE(ParseAttributeList("").complete);
  EXPECT_TRUE(ParseAttributeList("   ").attributes.empty());
}

// Colours are ARGB with alpha in the top byte. Eight hex digits are taken as given, six get alpha
// FF, a leading # or 0x is allowed, and hex digits may be in either case.
TEST(AttributeValues, Colours) {
  EXPECT_EQ(ParseColor("FFAA00FF"), (Color{0xFFAA00FF}));
  EXPECT_EQ(ParseColor("#7FFF2400"), (Color{0x7FFF2400}));
  EXPECT_EQ(ParseColor("00FF00"), (Color{0xFF00FF00}));  // six digits: opaque
  EXPECT_EQ(ParseColor("#00ff00"), (Color{0xFF00FF00}));
  EXPECT_EQ(ParseColor("0xFF16548D"), (Color{0xFF16548D}));
  Color c = *ParseColor("7FFF2400");
  EXPECT_EQ(c.alpha(), 0x7F);
  EXPECT_EQ(c.red(), 0xFF);
  EXPECT_EQ(c.green(), 0x24);
  EXPECT_EQ(c.blue(), 0x00);
  // Only six or eight hex digits pass: three, seven or nine digits, a non-hex digit, a sign, or a
  // blank inside all fail.
  for (const char* bad : {"", "FFF", "FFAA00F", "FFAA00FFA", "GGAA00FF", "#", "-FAA00FF", "FF AA00"}) {
    EXPECT_FALSE(ParseColor(bad)) << bad;
  }
}

TEST(AttributeValues, NumbersFlagsAndRectangles) {
  // An integer may have blanks around it and one sign. It may not have a unit suffix, a blank
  // after the sign, or a value past int's range: 2147483648 is one above the largest int.
  const std::pair<const char*, std::optional<int>> numbers[] = {
      {"95", 95}, {" -2 ", -2}, {"+7", 7}, {"-0", 0}, {"12px", std::nullopt}, {"", std::nullopt},
      {"+-5", std::nullopt}, {"-+5", std::nullopt}, {"++5", std::nullopt}, {"+", std::nullopt},
      {"+ 5", std::nullopt}, {"--5", std::nullopt}, {"2147483648", std::nullopt},
  };
  for (const auto& [text, expected] : numbers) EXPECT_EQ(ParseInt(text), expected) << text;
  EXPECT_EQ(ParseBool("FALSE"), false);
  EXPECT_EQ(ParseBool("True"), true);
  EXPECT_FALSE(ParseBool("yes"));
  EXPECT_EQ(ParseRect("55,46,350,66"), (Rect{55, 46, 350, 66}));
  EXPECT_EQ(ParseRect("-1, 2,3 ,4"), (Rect{-1, 2, 3, 4}));
  EXPECT_FALSE(ParseRect("1,2,3"));
  EXPECT_FALSE(ParseRect("1,2,3,4,5"));
  EXPECT_FALSE(ParseRect("1,,3,4"));
  EXPECT_EQ(ParseEdges("2"), (Edges{2, 2, 2, 2}));
  EXPECT_EQ(ParseEdges("0,0,0,2"), (Edges{0, 0, 0, 2}));
  EXPECT_FALSE(ParseEdges("1,2"));
  EXPECT_EQ(ParseSize("816,560"), (Size{816, 560}));
  // Pixel values are limited to ±16384, far tighter than int, and rectangles, edges and sizes
  // inherit that limit, as the lines after the loop show.
  for (const auto& [text, expected] : {std::pair<const char*, std::optional<int>>{"16384", 16384}, {"-16384", -16384},
                                       {"16385", std::nullopt}, {"-16385", std::nullopt}, {"2147483647", std::nullopt}}) {
    EXPECT_EQ(ParsePixels(text), expected) << text;
  }
  EXPECT_FALSE(ParseRect("0,0,16385,1"));
  EXPECT_FALSE(ParseEdges("-16385"));
  EXPECT_FALSE(ParseSize("1,2147483647"));
  EXPECT_FALSE(ParseSize("816"));
  // One keyword sets the horizontal alignment and leaves the vertical one centred; two keywords
  // give horizontal, then vertical.
  EXPECT_EQ(ParseTextAlign("right"), (TextAlign{TextAlign::kRight, TextAlign::kVCenter}));
  EXPECT_EQ(ParseTextAlign("center top"), (TextAlign{TextAlign::kCenter, TextAlign::kTop}));
  EXPECT_FALSE(ParseTextAlign("middle"));
  EXPECT_FALSE(ParseTextAlign(""));
}

TEST(AttributeValues, ImageDescriptors) {
  // A bare path is a whole descriptor. The quoted form names the file plus optional source and
  // dest rectangles, each of which must have four numbers.
  EXPECT_EQ(ParseImage("img\\ping.png"), (ImageDescriptor{"img\\ping.png", std::nullopt, std::nullopt}));
  EXPECT_EQ(ParseImage("file='img\\progress_back.png'"), (ImageDescriptor{"img\\progress_back.png", std::nullopt, std::nullopt}));
  EXPECT_EQ(ParseImage("file='img\\checked.png' source='14,0,28,14' dest='0,0,14,14'"),
            (ImageDescriptor{"img\\checked.png", Rect{14, 0, 28, 14}, Rect{0, 0, 14, 14}}));
  // Parts a descriptor may carry that this toolkit does not use are passed over.
  EXPECT_EQ(ParseImage("file='a.png' corner='2,2,2,2' fade='200'"), (ImageDescriptor{"a.png", std::nullopt, std::nullopt}));
  // An empty text yields an empty descriptor, not a failure. A source with no file, or an unclosed
  // quote, does fail.
  EXPECT_TRUE(ParseImage("")->empty());
  EXPECT_FALSE(ParseImage("file='a.png' source='0,0,14'"));
  EXPECT_FALSE(ParseImage("source='0,0,14,14'"));  // nothing to cut from
  EXPECT_FALSE(ParseImage("file='a.png"));
}

// Problems come in list order and each one carries the control's name, even though name comes
// after the bad values in the list. The unknown nosuch is not reported as a problem.
TEST(AttributeList, AppliedToAControlReportsMalformedValuesWithTheControlsName) {
  Label label;
  auto problems = label.ApplyAttributeList(
      "pos=\"1,2,3\" textcolor=\"FF0000FF\" nosuch=\"x\" font=\"nine\" name=\"kpi_gid_7\" text=\"ok\"");
  EXPECT_THAT(problems, ElementsAre(AttributeProblem{"kpi_gid_7", "pos", "1,2,3"}, AttributeProblem{"kpi_gid_7", "font", "nine"}));
  // What parsed still took effect; what did not left the old value; the unknown is not kept.
  EXPECT_EQ(label.name(), "kpi_gid_7");
  EXPECT_EQ(label.text(), "ok");
  EXPECT_EQ(label.text_color(), (Color{0xFF0000FF}));
  // -1 and an empty Rect are the defaults, left standing because font and pos were malformed.
  EXPECT_EQ(label.font(), -1);
  EXPECT_EQ(label.pos(), (Rect{}));
  // attribute() returns the raw text of each applied attribute, and nothing for a name the control
  // does not handle.
  EXPECT_FALSE(label.attribute("nosuch"));
  EXPECT_EQ(label.attribute("textcolor"), "FF0000FF");
}

// A cut list gives exactly one problem, whose value is the unread rest from the broken pair on.
// The pairs before the break take effect; the broken text does not.
TEST(AttributeList, CutListAppliesWhatItCanRead) {
  Label label;
  auto problems = label.ApplyAttributeList("name=\"kpi_gid_1\" float=\"true\" text=\"abc");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].control, "kpi_gid_1");
  EXPECT_EQ(problems[0].value, "text=\"abc");
  EXPECT_TRUE(label.floating());
  EXPECT_EQ(label.text(), "");
}

// A kind answers for its own names and for those of its bases, as the trailing comments mark, and
// matches names without regard to case. A malformed value reports kMalformed and leaves the
// earlier state, so selected is still true afterwards.
TEST(AttributeList, KindsAnswerForTheirOwnNamesAndTheirBases) {
  CheckBox box;
  EXPECT_EQ(box.SetAttribute("selected", "true"), AttributeResult::kApplied);      // option
  EXPECT_EQ(box.SetAttribute("normalimage", "a.png"), AttributeResult::kApplied);  // button
  EXPECT_EQ(box.SetAttribute("textpadding", "16,1,0,0"), AttributeResult::kApplied);  // label
  EXPECT_EQ(box.SetAttribute("Float", "TRUE"), AttributeResult::kApplied);          // control, any case
  EXPECT_EQ(box.SetAttribute("maxchar", "5"), AttributeResult::kUnknown);           // an edit's
  EXPECT_EQ(box.SetAttribute("selected", "maybe"), AttributeResult::kMalformed);
  EXPECT_TRUE(box.selected());
  EXPECT_TRUE(box.floating());
  Label label;
  EXPECT_EQ(label.SetAttribute("selected", "true"), AttributeResult::kUnknown);
  // An attribute that is merely unknown to a kind is no problem when a list is applied, so a label
  // given option attributes reports nothing.
  EXPECT_THAT(label.ApplyAttributeList("selected=\"true\" group=\"g\""), IsEmpty());
}

}  // namespace
}  // namespace uikit

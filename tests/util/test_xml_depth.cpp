#include "util/xml_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace util {
namespace {

std::string Nested(std::size_t depth, bool closed) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "<a>";
  if (closed) {
    for (std::size_t i = 0; i < depth; ++i) text += "</a>";
  }
  return text;
}

TEST(XmlDepth, CountsTheDeepestElementNesting) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"", 0},
      {"  \r\n\t", 0},
      {"<a/>", 1},
      {"<a></a>", 1},
      {"<a><b/></a>", 2},
      {"<a><b></b><c><d/></c></a>", 3},
      {"<a><b/><b/><b/></a><a/>", 2},
      {"<a ><b\n/></a >", 2},
      {"<a><b><c>", 3},                        // never closed: the reader has gone that deep all the same
      {"<tasks interval=\"60\"><route ip=\"10.1.2.3\" mask=\"255.255.0.0\"/></tasks>", 2},
      {"\xEF\xBB\xBF<a><b/></a>", 2},            // after a byte order mark
      {"<a>&lt;b&gt;<b/>&#60;c&#62;</a>", 2},    // entities are text
      // A closing tag closes the innermost element whatever its name.
      {"<a><b></x><c><d/></c></b>", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(XmlDepth(c.text), c.depth) << c.text;
}

TEST(XmlDepth, MarkupThatHoldsNoElementsIsNotCounted) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"<a><!-- <b><c><d> --></a>", 1},
      {"<a><!-- -> > -- <b><c> --><b/></a>", 2},
      {"<a><!--><b><c>--></a>", 1},                       // "<!-->" does not end the comment
      {"<a><![CDATA[<b><c><d>]]></a>", 1},
      {"<a><![CDATA[ ]] > ]> <b><c> ]]><b/></a>", 2},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><?pi <b><c> > ?><b/></a>", 2},
      {"<?XML version='1.0'?><a/>", 1},
      {"<a><!ELEMENT b ANY><b/></a>", 2},
      // The internal subset holds '>' that do not end the DOCTYPE, and brackets that nest.
      {"<!DOCTYPE a [<!ENTITY e '<b>'> <!ELEMENT a ANY>]><a><b><c/></b></a>", 3},
      {"<!DOCTYPE a [ [ ] > <x><y><z> ]><a><b/></a>", 2},
      {"<!DOCTYPE a SYSTEM \"a.dtd\"><a><b/></a>", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(XmlDepth(c.text), c.depth) << c.text;
}

TEST(XmlDepth, QuotesOpenValuesOnlyAfterAnEqualsSign) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"<a x='>' y=\"/>\"><b/></a>", 2},             // '>' and "/>" inside values end nothing
      {"<a x='/>'><b><c/></b></a>", 3},
      {"<a x = \"it's\" y='say \"hi\"'><b/></a>", 2},
      // In names a quote is a plain character: the reader reads on to the next '>'.
      {"<a\"b><c><d/></c></a\"b>", 3},
      {"<a b\"='>'><c/></a>", 2},
      {"<a<b><c/></a<b>", 2},                        // "a<b" is one name to the reader
  };
  for (const Case& c : cases) EXPECT_EQ(XmlDepth(c.text), c.depth) << c.text;
}

TEST(XmlDepth, StopsWhereTheReaderStops) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"text<a><b>", 0},                 // text outside the root
      {"<a x=1><b><c>", 1},              // a value without quotes
      {"<a x><b><c>", 1},                // an attribute without a value
      {"<a x='1><b><c>", 1},             // a value never closed
      {"<a><b/ ><c><d>", 2},             // "/ >" ends no tag
      {"<a><b></b x><c><d>", 2},         // a closing tag with more than a name
      {"<a><!-- <b><c>", 1},             // a comment never closed
      {"<a><![CDATA[<b><c>", 1},
      {"<a><?pi <b><c>", 1},
      {"<!DOCTYPE a [ <b><c> <a><b>", 0},  // a subset never closed
      {"<a><", 2},                       // "<" then nothing: the reader has begun an element
  };
  for (const Case& c : cases) EXPECT_EQ(XmlDepth(c.text), c.depth) << c.text;
}

TEST(XmlDepth, WithinTheLimit) {
  EXPECT_TRUE(XmlDepthWithin(Nested(kXmlDepthLimit, true)));
  EXPECT_TRUE(XmlDepthWithin(Nested(kXmlDepthLimit, false)));
  EXPECT_FALSE(XmlDepthWithin(Nested(kXmlDepthLimit + 1, true)));
  EXPECT_FALSE(XmlDepthWithin(Nested(kXmlDepthLimit + 1, false)));
  EXPECT_TRUE(XmlDepthWithin(Nested(3, true), 3));
  EXPECT_FALSE(XmlDepthWithin(Nested(4, true), 3));
  // A long flat document is no deeper than its root and one child.
  std::string flat = "<a>";
  for (int i = 0; i < 100000; ++i) flat += "<b x='>'/><!-- <c> -->";
  flat += "</a>";
  EXPECT_EQ(XmlDepth(flat), 2u);
  EXPECT_TRUE(XmlDepthWithin(flat));
}

TEST(XmlDepth, ThirtyThousandOpenTagsAreCountedWithoutRecursion) {
  for (bool closed : {false, true}) {
    const std::string text = "<tasks interval=\"60\">" + Nested(30000, closed);
    EXPECT_EQ(XmlDepth(text), 30001u) << closed;
    EXPECT_FALSE(XmlDepthWithin(text)) << closed;
  }
}

}  // namespace
}  // namespace util

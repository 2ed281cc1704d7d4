/*
 * Checks that BuildLayoutFromXml turns a layout document into window settings, a font table,
 * per-kind attribute defaults and a control tree. Malformed attribute values are collected as
 * problems instead of failing the build, while documents it cannot read or that nest too deeply
 * are refused. ParseLayoutXml is checked on its own as the first step, giving a plain tree of
 * kinds and attributes. A ControlRegistry passed as the third argument decides which kinds become
 * controls.
 */
#include "uikit/layout_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/label.h"

namespace uikit {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Shared document for the first test: three fonts, of which the first and third carry no id; a
// Default whose value is a quoted attribute list for the button kind; an XML comment; and a
// two-level tree under root.
constexpr const char* kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="350,200" caption="0,0,0,28" mininfo="300,150" sizebox="4,4,4,4">
  <Font name="Sans" size="12" default="true"/>
  <Font id="9" name="Sans" size="15" bold="true" underline="true"/>
  <Font name="Serif" size="11" italic="true"/>
  <Default name="button" value="textcolor='FF333333' align='center'"/>
  <!-- a comment is not a control -->
  <VerticalLayout name="root" bkcolor="FFFFFFFF">
    <Label name="title" text="填写账户信息" font="9" height="28"/>
    <HorizontalLayout>
      <Button name="ok" text="提交信息" textcolor="FF2D6DB5"/>
      <Button name="cancel" text="取消提交"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

TEST(LayoutBuilder, BuildsWindowFontsDefaultsAndTheTreeInOrder) {
  std::string error;
  auto built = BuildLayoutFromXml(kLayout, &error);
  ASSERT_TRUE(built) << error;
  EXPECT_THAT(built->problems, IsEmpty());
  EXPECT_EQ(built->window.size, (Size{350, 200}));
  // caption takes four numbers and only the fourth becomes caption_height, here 28; mininfo
  // becomes min_size and sizebox an Edges of four.
  EXPECT_EQ(built->window.caption_height, 28);
  EXPECT_EQ(built->window.min_size, (Size{300, 150}));
  EXPECT_EQ(built->window.size_box, (Edges{4, 4, 4, 4}));

  ASSERT_EQ(built->fonts.size(), 3u);
  // FontSpec fields in order are id, family, size, bold, underline, italic and default, as the
  // flags of the second and third fonts show.
  EXPECT_EQ(built->fonts[0], (FontSpec{0, "Sans", 12, false, false, false, true}));
  EXPECT_EQ(built->fonts[1], (FontSpec{9, "Sans", 15, true, true, false, false}));
  EXPECT_EQ(built->fonts[2], (FontSpec{2, "Serif", 11, false, false, true, false}));  // numbered by place
  EXPECT_EQ(built->Font(9)->size, 15);
  EXPECT_EQ(built->Font(5)->family, "Sans");  // no font 5: the default one

  // The root is the first top-level element of a known kind, and its type follows the element
  // name, so each cast checks the kind as well as the shape of the tree.
  auto* root = dynamic_cast<VerticalLayout*>(built->root.get());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name(), "root");
  ASSERT_EQ(root->count(), 2u);
  auto* title = dynamic_cast<Label*>(root->child(0));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "填写账户信息");
  EXPECT_EQ(title->font(), 9);
  EXPECT_EQ(title->fixed_height(), 28);
  auto* row = dynamic_cast<HorizontalLayout*>(root->child(1));
  ASSERT_NE(row, nullptr);
  auto* ok = dynamic_cast<Button*>(row->child(0));
  auto* cancel = dynamic_cast<Button*>(row->child(1));
  ASSERT_TRUE(ok && cancel);
  // The kind's defaults come first, so the element's own attributes win.
  EXPECT_EQ(ok->text_color(), (Color{0xFF2D6DB5}));
  // Cancel sets no textcolor, so it keeps the Default's FF333333; the Default named button in
  // lower case still matched the Button kind.
  EXPECT_EQ(cancel->text_color(), (Color{0xFF333333}));
  EXPECT_EQ(cancel->text_align().horizontal, TextAlign::kCenter);
  EXPECT_FALSE(title->text_color());  // a label is not a button
}

TEST(LayoutBuilder, UnknownElementsAndAttributesAreIgnored) {
  // Include, Fancy and a Label's own child are not built: Fancy is dropped with everything under
  // it, children of a leaf control are skipped, and none of this counts as a problem.
  auto built = BuildLayoutFromXml(R"(<Window size="100,100">
    <Include source="other.xml"/>
    <VerticalLayout name="root" shadow="true">
      <Fancy name="lost"><Label name="lost_child"/></Fancy>
      <Label name="kept" glow="5" text="x"/>
      <Label name="leaf"><Label name="under_a_leaf"/></Label>
    </VerticalLayout>
  </Window>)");
  ASSERT_TRUE(built);
  EXPECT_THAT(built->problems, IsEmpty());
  ASSERT_TRUE(built->root);
  EXPECT_EQ(built->root->name(), "root");  // the first element of a known kind
  EXPECT_EQ(built->root->FindControl("lost"), nullptr);
  EXPECT_EQ(built->root->FindControl("lost_child"), nullptr);
  EXPECT_EQ(built->root->FindControl("under_a_leaf"), nullptr);
  ASSERT_NE(built->root->FindControl("kept"), nullptr);
  EXPECT_EQ(built->root->FindControl("kept")->text(), "x");
  EXPECT_FALSE(built->root->FindControl("kept")->attribute("glow"));
}

TEST(LayoutBuilder, MalformedValuesAreReportedWithTheControlsName) {
  // The Window size holds a non-number and caption only three values; both are reported under the
  // name Window.
  auto built = BuildLayoutFromXml(R"(<Window size="100,x" caption="0,0,0">
    <Font id="one" size="12"/>
    <Default name="Label" value="textcolor='nope'"/>
    <VerticalLayout>
      <Label pos="1,2,3" name="late_name" height="20"/>
      <Button name="bt" width="wide" visible="perhaps" text="still built"/>
    </VerticalLayout>
  </Window>)");
  ASSERT_TRUE(built);
  // Problems keep document order, except that a kind's Default values are applied and reported
  // before the element's own attributes. They are also reported under the element's name even when
  // name comes after the bad value, so the Default's nope lands before late_name's pos. A font
  // without a usable id is named by its place, Font 0.
  EXPECT_THAT(built->problems,
              ElementsAre(AttributeProblem{"Window", "size", "100,x"}, AttributeProblem{"Window", "caption", "0,0,0"},
                          AttributeProblem{"Font 0", "id", "one"}, AttributeProblem{"late_name", "textcolor", "nope"},
                          AttributeProblem{"late_name", "pos", "1,2,3"}, AttributeProblem{"bt", "width", "wide"},
                          AttributeProblem{"bt", "visible", "perhaps"}));
  // The rest of the layout is built all the same.
  ASSERT_NE(built->root->FindControl("bt"), nullptr);
  EXPECT_EQ(built->root->FindControl("bt")->text(), "still built");
  // The rejected visible value leaves visibility at its default of true, and the height after the
  // bad pos still applies.
  EXPECT_TRUE(built->root->FindControl("bt")->visible());
  EXPECT_EQ(built->root->FindControl("late_name")->fixed_height(), 20);
}

// Coordinates past any screen would overflow the layout's sums; they are malformed values like
// any other, and the layout is built and laid out without them.
TEST(LayoutBuilder, PixelValuesPastAnyScreenAreMalformed) {
  // Values from -16384 to 16384 pass, and 16384 equals kMaxPixels: width 16384 and height -16384
  // on edge are accepted. 16385, -16385, 99999 and the 32-bit extremes are each reported with the
  // whole attribute value.
  auto built = BuildLayoutFromXml(R"(<Window size="2147483647,16384">
    <VerticalLayout name="root" inset="-2147483648,0,0,0" childpadding="16385">
      <Label name="far" float="true" pos="-2147483648,0,2147483647,10"/>
      <Label name="wide" width="2147483647" height="-16385" padding="0,0,0,99999"/>
      <Label name="edge" width="16384" height="-16384"/>
    </VerticalLayout>
  </Window>)");
  ASSERT_TRUE(built && built->root);
  EXPECT_THAT(built->problems, ElementsAre(AttributeProblem{"Window", "size", "2147483647,16384"},
                                           AttributeProblem{"root", "inset", "-2147483648,0,0,0"},
                                           AttributeProblem{"root", "childpadding", "16385"},
                                           AttributeProblem{"far", "pos", "-2147483648,0,2147483647,10"},
                                           AttributeProblem{"wide", "width", "2147483647"},
                                           AttributeProblem{"wide", "height", "-16385"},
                                           AttributeProblem{"wide", "padding", "0,0,0,99999"}));
  EXPECT_EQ(built->root->FindControl("edge")->fixed_width(), kMaxPixels);
  built->root->Layout(Rect{0, 0, kMaxPixels, kMaxPixels});
  EXPECT_EQ(built->root->FindControl("edge")->rect().width(), kMaxPixels);
}

TEST(LayoutBuilder, DocumentsThatCannotBeReadAreRefused) {
  // Empty input, an unclosed Window, non-XML text, a root other than Window and mismatched tags
  // are each refused with a non-empty error.
  for (const char* xml : {"", "<Window size=\"1,1\">", "not xml", "<Dialog><Label/></Dialog>", "<Window><Label></Window>"}) {
    std::string error;
    EXPECT_FALSE(BuildLayoutFromXml(xml, &error)) << xml;
    EXPECT_FALSE(error.empty()) << xml;
  }
  // A Window with no children still builds, but it has no root and no fonts, so Font(0) finds
  // neither a match nor a default.
  auto empty = BuildLayoutFromXml("<Window size=\"10,10\"/>");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->root, nullptr);
  EXPECT_EQ(empty->Font(0), nullptr);
}

// A window whose deepest element, a label in nested layouts, sits at `depth`.
std::string LayoutNestedTo(std::size_t depth, bool closed) {
  std::string xml = R"(<Window size="10,10">)";
  for (std::size_t i = 2; i < depth; ++i) xml += "<VerticalLayout>";
  xml += R"(<Label name="deepest"/>)";
  for (std::size_t i = 2; closed && i < depth; ++i) xml += "</VerticalLayout>";
  return closed ? xml + "</Window>" : xml;
}

TEST(LayoutBuilder, DocumentsNestedTooDeeplyAreRefused) {
  struct Case {
    std::size_t depth;
    bool closed;
    bool read;
  };
  // 64 levels build and 65 are refused, so the limit is 64; 30001 levels are refused with an error
  // whether the document is closed or not.
  const Case cases[] = {{64, true, true}, {65, true, false}, {30001, true, false}, {30001, false, false}};
  for (const Case& c : cases) {
    std::string error;
    auto built = BuildLayoutFromXml(LayoutNestedTo(c.depth, c.closed), &error);
    ASSERT_EQ(built.has_value(), c.read) << c.depth;
    EXPECT_EQ(error.empty(), c.read) << c.depth;
    if (c.read) {
      EXPECT_NE(built->root->FindControl("deepest"), nullptr);
    }
  }
}

TEST(LayoutBuilder, ParsesIntoASmallTreeFirst) {
  // ParseLayoutXml keeps every element, known or not, in document order, so X survives here.
  // elements holds the Window's children, not the Window itself.
  auto document = ParseLayoutXml(R"(<Window size="1,1"><VerticalLayout a="1" b="2"><Label c="3"/><X/></VerticalLayout></Window>)");
  ASSERT_TRUE(document);
  ASSERT_EQ(document->elements.size(), 1u);
  const LayoutNode& root = document->elements[0];
  EXPECT_EQ(root.kind, "VerticalLayout");
  EXPECT_THAT(root.attributes, ElementsAre(Attribute{"a", "1"}, Attribute{"b", "2"}));
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].kind, "Label");
  EXPECT_EQ(root.children[1].kind, "X");
}

TEST(LayoutBuilder, ARegistryMayAddKinds) {
  class Gauge : public Label {
   public:
    std::string_view kind() const override { return "Gauge"; }
  };
  // Stock gives the built-in kinds and Register adds a factory for a new element name. The
  // registry goes in as the third argument, and the error pointer may be null.
  ControlRegistry registry = ControlRegistry::Stock();
  registry.Register("Gauge", [] { return std::make_unique<Gauge>(); });
  auto built = BuildLayoutFromXml(R"(<Window><VerticalLayout><Gauge name="g" text="50"/></VerticalLayout></Window>)", nullptr, registry);
  ASSERT_TRUE(built && built->root);
  ASSERT_NE(built->root->FindControl("g"), nullptr);
  EXPECT_EQ(built->root->FindControl("g")->kind(), "Gauge");
  // Without the extra kind the same Gauge element is unknown and dropped, so no control named g
  // exists.
  auto stock = BuildLayoutFromXml(R"(<Window><VerticalLayout><Gauge name="g"/></VerticalLayout></Window>)");
  EXPECT_EQ(stock->root->FindControl("g"), nullptr);
}

}  // namespace
}  // namespace uikit

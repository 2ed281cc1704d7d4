// Rectangles computed by the layouts, and hit-testing against those same rectangles.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/label.h"
#include "uikit/layout_builder.h"
#include "uikit/list.h"

namespace uikit {
namespace {

// Fails on any problem reported during the build, as well as when there is no tree, and prints the
// builder's error text.
std::unique_ptr<Control> Build(const char* xml) {
  std::string error;
  auto built = BuildLayoutFromXml(xml, &error);
  EXPECT_TRUE(built) << error;
  EXPECT_TRUE(built->problems.empty());
  return std::move(built->root);
}

Rect RectOf(Control& root, const char* name) {
  Control* control = root.FindControl(name);
  EXPECT_NE(control, nullptr) << name;
  // A missing control yields an impossible rectangle, so the comparison that follows fails instead
  // of dereferencing null.
  return control ? control->rect() : Rect{-1, -1, -1, -1};
}

TEST(Layout, VerticalStacksFixedHeightsAndSharesTheRest) {
  auto root = Build(R"(<Window><VerticalLayout inset="10,5,10,5" childpadding="4">
      <Label name="a" height="40"/>
      <Label name="b"/>
      <Label name="c" height="20" width="100" padding="6,2,0,3"/>
      <Label name="d"/>
      <Label name="hidden" height="500" visible="false"/>
    </VerticalLayout></Window>)");
  // Rectangles are left, top, right, bottom. The hidden label takes neither room nor a gap, and of
  // the shared 213 pixels the later flexible child gets the odd one.
  root->Layout(Rect{0, 0, 200, 300});
  // Inner 180 x 290; fixed 40 + (20+2+3) + 3 gaps of 4 = 77; b and d share 213: 106 and 107.
  EXPECT_EQ(RectOf(*root, "a"), (Rect{10, 5, 190, 45}));
  EXPECT_EQ(RectOf(*root, "b"), (Rect{10, 49, 190, 155}));
  // c sits 6 right of the inset and 2 below its gap, and keeps its 100 width. Its bottom padding
  // of 3 comes before d's gap.
  EXPECT_EQ(RectOf(*root, "c"), (Rect{16, 161, 116, 181}));
  EXPECT_EQ(RectOf(*root, "d"), (Rect{10, 188, 190, 295}));
}

TEST(Layout, HorizontalPlacesFromTheLeft) {
  auto root = Build(R"(<Window><HorizontalLayout inset="10,0,10,0">
      <Label name="version" width="70"/>
      <Control name="spring"/>
      <Button name="close" width="25" height="20" padding="0,3,5,0"/>
    </HorizontalLayout></Window>)");
  root->Layout(Rect{0, 534, 816, 560});
  EXPECT_EQ(RectOf(*root, "version"), (Rect{10, 534, 80, 560}));
  EXPECT_EQ(RectOf(*root, "spring"), (Rect{80, 534, 776, 560}));
  // The inner span runs from 10 to 806. Version takes 70, and close takes 25 plus its right
  // padding of 5 at the end. The unsized spring fills 80 to 776, and close's top padding of 3
  // moves it down inside the 26-pixel-high row.
  EXPECT_EQ(RectOf(*root, "close"), (Rect{776, 537, 801, 557}));
}

TEST(Layout, FloatingControlsSitAtTheirPosRelativeToTheParent) {
  auto root = Build(R"(<Window><VerticalLayout>
      <Label height="30"/>
      <HorizontalLayout name="row" height="95" width="440" padding="60,32,0,0">
        <Label name="icon" float="true" pos="15,25,50,60"/>
        <Label name="sized" float="true" pos="380,24,0,0" width="16" height="16"/>
        <Label name="flowing" width="100"/>
      </HorizontalLayout>
    </VerticalLayout></Window>)");
  root->Layout(Rect{0, 0, 556, 494});
  // The row starts below the 30-pixel label plus its top padding of 32. Its left padding of 60
  // plus its width of 440 place it from 60 to 500.
  EXPECT_EQ(RectOf(*root, "row"), (Rect{60, 62, 500, 157}));
  // pos is an offset from the row's top-left corner: 60 + 15 = 75 and 62 + 25 = 87.
  EXPECT_EQ(RectOf(*root, "icon"), (Rect{75, 87, 110, 122}));
  // A zero right and bottom in pos are filled from width and height, giving 440 to 456.
  EXPECT_EQ(RectOf(*root, "sized"), (Rect{440, 86, 456, 102}));
  // Floating siblings take no room from the flow.
  EXPECT_EQ(RectOf(*root, "flowing"), (Rect{60, 62, 160, 157}));
}

TEST(Layout, TabLayoutGivesEveryPageTheWholeAreaAndShowsOne) {
  auto root = Build(R"(<Window><TabLayout name="switch" inset="2,2,2,2" selectedid="1">
      <VerticalLayout name="p0"/><VerticalLayout name="p1"><Label name="inner" height="10"/></VerticalLayout><VerticalLayout name="p2"/>
    </TabLayout></Window>)");
  root->Layout(Rect{0, 40, 556, 534});
  // Every page gets the area inside the inset of 2, and p1's label lays out at its top.
  EXPECT_EQ(RectOf(*root, "p1"), (Rect{2, 42, 554, 532}));
  EXPECT_EQ(RectOf(*root, "inner"), (Rect{2, 42, 554, 52}));
  EXPECT_FALSE(root->FindControl("p0")->visible());
  EXPECT_TRUE(root->FindControl("p1")->visible());
  EXPECT_FALSE(root->FindControl("p2")->visible());
}

TEST(Layout, ScrollingMovesTheContentAndStopsAtItsEnd) {
  auto root = Build(R"(<Window><VerticalLayout name="rows" vscrollbar="true"/></Window>)");
  auto* rows = dynamic_cast<Container*>(root.get());
  for (int i = 0; i < 5; ++i) {
    auto row = std::make_unique<HorizontalLayout>();
    row->SetName("gid" + std::to_string(i));
    row->ApplyAttributeList(i == 0 ? "height=\"95\" width=\"440\" padding=\"60,32,0,0\"" : "height=\"95\" width=\"440\" padding=\"60,40,0,0\"");
    rows->Add(std::move(row));
  }
  rows->Layout(Rect{0, 40, 556, 534});
  // The first row adds its padding of 32 and height of 95, and each of the four others adds 40 +
  // 95.
  EXPECT_EQ(rows->content_height(), 32 + 95 + 4 * (40 + 95));
  EXPECT_EQ(RectOf(*root, "gid0"), (Rect{60, 72, 500, 167}));
  EXPECT_EQ(RectOf(*root, "gid1"), (Rect{60, 207, 500, 302}));

  rows->SetScrollPos(95);
  rows->Layout(rows->rect());
  // The position takes effect at the next Layout: scrolled by 95, gid1 moves up from 207 to 112.
  EXPECT_EQ(RectOf(*root, "gid1"), (Rect{60, 112, 500, 207}));
  rows->SetScrollPos(10000);
  rows->Layout(rows->rect());
  // The position is clamped to the content height minus the visible 494 pixels, so the last row
  // ends on the view's bottom: 40 + 667 - 173 = 534.
  EXPECT_EQ(rows->scroll_pos(), 667 - 494);
  EXPECT_EQ(RectOf(*root, "gid4").bottom, 534);
  // A layout that does not scroll ignores the position.
  rows->SetScrollable(false);
  rows->SetScrollPos(95);
  rows->Layout(rows->rect());
  // gid0 is back at 72, as if never scrolled.
  EXPECT_EQ(RectOf(*root, "gid0").top, 72);
}

TEST(Layout, HitTestingUsesTheComputedRectangles) {
  auto root = Build(R"(<Window><VerticalLayout name="root">
      <HorizontalLayout name="row" height="95" padding="60,32,0,0" width="440">
        <Label name="title" float="true" pos="70,20,350,40"/>
        <Button name="help" float="true" pos="410,5,434,29"/>
        <Label name="over_help" float="true" pos="420,5,434,29" visible="false"/>
        <Label name="cover" float="true" pos="60,15,120,45"/>
      </HorizontalLayout>
    </VerticalLayout></Window>)");
  root->Layout(Rect{0, 0, 556, 494});
  struct Case {
    Point point;
    const char* hit;
  };
  const Case cases[] = {
      {{475, 45}, "help"},         // a hidden sibling on top does not catch it
      {{470, 37}, "help"},         // the top-left corner belongs to the control
      {{494, 61}, "row"},          // right and bottom lie outside
      {{200, 60}, "title"},
      {{150, 60}, "cover"},        // over the title too: the later sibling is on top
      {{100, 10}, "root"},
      {{59, 40}, "root"},
  };
  // Right and bottom edges are exclusive. Help spans 470 to 494 across and 37 to 61 down, so
  // (470,37) hits it while (494,61) falls to the row. Where title and cover overlap, the later
  // sibling wins. Points above the row or left of x 60 fall to root.
  for (const Case& c : cases) {
    Control* hit = root->FindControlAt(c.point);
    ASSERT_NE(hit, nullptr) << c.hit;
    EXPECT_EQ(hit->name(), c.hit) << c.point.x << "," << c.point.y;
  }
  // A point outside the root finds nothing.
  EXPECT_EQ(root->FindControlAt(Point{600, 10}), nullptr);
  root->FindControl("row")->SetVisible(false);
  // A hidden row hides its children from hit-testing too, so the point falls through to root.
  EXPECT_EQ(root->FindControlAt(Point{475, 45})->name(), "root");
}

}  // namespace
}  // namespace uikit

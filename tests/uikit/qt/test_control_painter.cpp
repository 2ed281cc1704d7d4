#include "uikit/qt/control_painter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace uikit::qt {
namespace {

// A label of 300×60 at (10,10), whose first word is a link, in a 14-pixel font.
struct LinkCase {
  const char* what;
  const char* align;
  Edges padding;
  Point point;
  std::optional<std::string> link;
};

TEST(ControlPainter, LinkAtFindsTheLinkWhereThePainterPutsIt) {
  const std::vector<FontSpec> fonts{FontSpec{0, "Noto Sans CJK SC", 14, false, false, false, true}};
  const std::string kHelp = "http://127.0.0.1/help";
  const LinkCase cases[] = {
      {"on the link", "left vcenter", {}, {14, 40}, kHelp},
      {"above the centred line", "left vcenter", {}, {14, 14}, std::nullopt},
      {"below the centred line", "left vcenter", {}, {14, 66}, std::nullopt},
      {"on the plain words after it", "left vcenter", {}, {130, 40}, std::nullopt},
      {"past the text", "left vcenter", {}, {290, 40}, std::nullopt},
      {"left of the label", "left vcenter", {}, {5, 40}, std::nullopt},
      {"top line", "left top", {}, {14, 16}, kHelp},
      {"bottom line", "left bottom", {}, {14, 62}, kHelp},
      {"bottom line, at the top", "left bottom", {}, {14, 16}, std::nullopt},
      {"right aligned: the left is empty", "right vcenter", {}, {14, 40}, std::nullopt},
      {"right aligned: the link moved right", "right vcenter", {}, {200, 40}, kHelp},
      {"padded: the left is empty", "left vcenter", {100, 0, 0, 0}, {14, 40}, std::nullopt},
      {"padded: the link moved right", "left vcenter", {100, 0, 0, 0}, {114, 40}, kHelp},
  };
  for (const LinkCase& c : cases) {
    Label label;
    label.SetShowHtml(true);
    label.SetText("{a " + kHelp + "}帮助帮助{/a}之后的说明");
    label.SetTextAlign(*ParseTextAlign(c.align));
    label.SetTextPadding(c.padding);
    label.Layout(Rect{10, 10, 310, 70});
    EXPECT_EQ(LinkAt(label, c.point, fonts), c.link) << c.what;
  }
}

TEST(ControlPainter, OnlyRichTextHasLinks) {
  Label label;
  label.SetText("{a http://127.0.0.1/help}帮助帮助{/a}");
  label.Layout(Rect{0, 0, 300, 40});
  EXPECT_EQ(LinkAt(label, Point{10, 20}, {}), std::nullopt) << "without showhtml the markup is plain text";
  label.SetShowHtml(true);
  EXPECT_EQ(LinkAt(label, Point{10, 20}, {}), "http://127.0.0.1/help");
}

}  // namespace
}  // namespace uikit::qt

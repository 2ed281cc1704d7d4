/*
 * Tests two parts of the control painter without a window. LinkAt maps a point on a laid-out
 * rich-text Label to the link under it. FitText and CutText report whether a control's text fits
 * its box and what is shown instead. Each case builds a fresh control, lays it out at a fixed
 * rectangle and passes a one-entry font list, so the results follow that 14-pixel font's
 * measurements.
 */
#include "uikit/qt/control_painter.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <memory>
#include <optional>
#include <string>

#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/edit.h"

namespace uikit::qt {
namespace {

// A label of 300×60 at (10,10), whose first word is a link, in a 14-pixel font.
struct LinkCase {
  const char* what;
  const char* align;
  Edges padding;
  Point point;
  // The link expected at the point, or nullopt where there is none.
  std::optional<std::string> link;
};

TEST(ControlPainter, LinkAtFindsTheLinkWhereThePainterPutsIt) {
  const std::vector<FontSpec> fonts{FontSpec{0, "Noto Sans CJK SC", 14, false, false, false, true}};
  const std::string kHelp = "http://127.0.0.1/help";
  // Points are in window coordinates: the label spans x 10 to 310 and y 10 to 70, so y 40 is its
  // centre line and x 5 lies left of it. With 100 pixels of left padding the link starts near x
  // 110, so x 14 misses it and x 114 hits it.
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
    // {a url}…{/a} marks the link; the words after it are plain.
    label.SetText("{a " + kHelp + "}帮助帮助{/a}之后的说明");
    label.SetTextAlign(*ParseTextAlign(c.align));
    label.SetTextPadding(c.padding);
    label.Layout(Rect{10, 10, 310, 70});
    // LinkAt takes the same font list that the painter uses, so both place the text alike.
    EXPECT_EQ(LinkAt(label, c.point, fonts), c.link) << c.what;
  }
}

TEST(ControlPainter, OnlyRichTextHasLinks) {
  Label label;
  label.SetText("{a http://127.0.0.1/help}帮助帮助{/a}");
  label.Layout(Rect{0, 0, 300, 40});
  // With an empty font list too; only SetShowHtml decides whether the markup is parsed.
  EXPECT_EQ(LinkAt(label, Point{10, 20}, {}), std::nullopt) << "without showhtml the markup is plain text";
  label.SetShowHtml(true);
  EXPECT_EQ(LinkAt(label, Point{10, 20}, {}), "http://127.0.0.1/help");
}

// A label of `kind` with `text` in a box of 100×20 at (10,10) (or `height` high), inside a
// parent `parent_width` wide.
struct FitCase {
  const char* what;
  std::unique_ptr<Label> label;
  std::string text;
  int height = 20;
  // The parent's width can clip the label: a label at x 10 to 110 in a 30-wide parent shows only
  // 20 pixels.
  int parent_width = 300;
  bool cut;
};

TEST(ControlPainter, FitTextCutsWhatDoesNotFitAndSaysSo) {
  const std::vector<FontSpec> fonts{FontSpec{0, "Noto Sans CJK SC", 14, false, false, false, true}};
  const std::string long_name = "本机回环 127.0.0.1 的延迟";
  auto rich = std::make_unique<Label>();
  rich->SetShowHtml(true);
  auto short_rich = std::make_unique<Label>();
  short_rich->SetShowHtml(true);
  auto password = std::make_unique<Edit>();
  password->SetPassword(true);
  // Button, Text and Edit all fit into a unique_ptr<Label>, so every kind goes through the same
  // path. Edits are expected never to report a cut.
  FitCase cases[] = {
      {"a short label", std::make_unique<Label>(), "服务", 20, 300, false},
      {"a long label", std::make_unique<Label>(), long_name, 20, 300, true},
      {"a long button", std::make_unique<Button>(), long_name, 20, 300, true},
      {"a short label its parent cuts", std::make_unique<Label>(), "服务服务", 20, 30, true},
      {"wrapped text that fits its lines", std::make_unique<Text>(), long_name, 80, 300, false},
      {"wrapped text taller than its box", std::make_unique<Text>(), long_name + long_name, 40, 300, true},
      {"rich text taller than its box", std::move(rich), "<c #7FFF2400>" + long_name + "</c>", 20, 300, true},
      // A line a little taller than its box shows whole: only its descent sticks out.
      {"wrapped text of one line in a low box", std::make_unique<Text>(), "服务", 18, 300, false},
      {"rich text of one line in a low box", std::move(short_rich), "<c #7FFF2400>服务</c>", 18, 300, false},
      {"a long edit", std::make_unique<Edit>(), long_name, 20, 300, false},
      {"a long password", std::move(password), long_name, 20, 300, false},
  };
  for (FitCase& c : cases) {
    VerticalLayout parent;
    // Add returns the added control; casting back to Label is valid because every case's control
    // derives from it.
    Label& label = static_cast<Label&>(*parent.Add(std::move(c.label)));
    label.SetText(c.text);
    label.SetFloat(true);
    // Floating with a fixed pos keeps the layout from resizing the label, as the next assertion
    // checks.
    label.SetPos(Rect{10, 10, 110, 10 + c.height});
    parent.Layout(Rect{0, 0, c.parent_width, 200});
    ASSERT_EQ(label.rect(), (Rect{10, 10, 110, 10 + c.height})) << c.what;

    const FittedText fitted = FitText(label, fonts);
    EXPECT_EQ(fitted.cut, c.cut) << c.what;
    // CutText must give the full text, or the runs' plain text for rich labels, only when FitText
    // cut it, and nullopt otherwise.
    EXPECT_EQ(CutText(label, fonts), c.cut ? std::optional(label.show_html() ? RichTextPlain(label.TextRuns()) : c.text)
                                           : std::nullopt)
        << c.what;
    // Uncut text and rich text are shown unchanged; only cut plain text is checked for an
    // ellipsis.
    if (!c.cut || label.show_html()) {
      EXPECT_EQ(fitted.shown.toStdString(), c.text) << c.what;
      continue;
    }
    // U+2026 is the horizontal ellipsis character.
    EXPECT_TRUE(fitted.shown.endsWith(QChar(0x2026))) << c.what << ": " << fitted.shown.toStdString();
    const QFontMetrics metrics(FontOf(fonts, -1));
    // Text controls wrap, so their fit is checked by height too; a quarter line of slack lets the
    // last line's descent stick out.
    const int flags = label.kind() == "Text" ? Qt::TextWordWrap : 0;
    const QRect needed = metrics.boundingRect(fitted.box, flags, fitted.shown);
    EXPECT_LE(needed.width(), fitted.box.width()) << c.what;
    if (flags != 0) {
      EXPECT_LE(needed.height(), fitted.box.height() + metrics.height() / 4) << c.what << ": the lines that fit";
    }
    // QRect::right() is left+width-1, so a box within the parent ends by parent_width-1 at the
    // latest; for the 30-wide parent that is 29.
    EXPECT_LE(fitted.box.right(), c.parent_width - 1) << c.what << ": within what its parent shows";
  }
}

}  // namespace
}  // namespace uikit::qt

#pragma once
// Paints a control tree with QPainter from the tree's own rectangles, so what a user sees,
// what a click hits and what the tests read are the same places. Parents paint before their
// children, children are clipped to their parent, later siblings paint over earlier ones.

#include <QPixmap>
#include <QRect>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/control.h"
#include "uikit/label.h"
#include "uikit/layout_builder.h"

class QPainter;

namespace uikit::qt {

// The pictures of one window's skin, decoded once. A picture "x.png" comes from "x@2x.png"
// on a screen of device pixel ratio 2 when the skin has one.
class SkinPictures {
 public:
  using Reader = std::function<std::optional<std::string>(std::string_view path)>;
  explicit SkinPictures(Reader read) : read_(std::move(read)) {}

  // A null pixmap when the skin has no such picture or it does not decode.
  const QPixmap& Get(const std::string& path, qreal device_pixel_ratio);

 private:
  Reader read_;
  std::map<std::pair<std::string, int>, QPixmap> cache_;
};

// What the pointer is doing, which changes how buttons look.
struct PointerState {
  const Control* hot = nullptr;     // under the pointer
  const Control* pushed = nullptr;  // pressed and not yet released
};

struct PaintContext {
  const std::vector<FontSpec>& fonts;
  SkinPictures& pictures;
  PointerState pointer;
  qreal device_pixel_ratio = 1.0;
  // Controls with a widget over them (edits, animated images): the painter draws their ground
  // and border and leaves their text and animation to the widget.
  std::function<bool(const Control&)> overlaid;
};

void PaintTree(QPainter& painter, const Control& root, PaintContext& context);

// A text colour as text is drawn: opaque in the colour's red, green and blue, as the skins'
// own platform draws text. The alpha byte is for fills and pictures; on text it faded
// headlines to nothing.
QColor TextColorOf(Color color);

// The Qt font of a font-table entry; -1 or an unknown id is the table's default font.
QFont FontOf(const std::vector<FontSpec>& fonts, int id);

Qt::Alignment AlignmentOf(const TextAlign& align);

// How a label's text fits the part of its box that shows (its parents clip it too): what the
// painter draws where, and whether any of the text is cut. A line of plain text that does not
// fit ends in "…", and so does the last line of wrapped text that outgrows its box; rich text
// that outgrows its box is cut without the mark. The window shows a cut text whole as the
// label's tooltip, so painting and tooltip always agree.
struct FittedText {
  QString shown;
  QRect box;
  bool cut = false;
};
FittedText FitText(const Label& label, const std::vector<FontSpec>& fonts);

// The whole text of a label whose box cuts it, as a reader sees it; empty when it fits, and
// for an edit (its widget scrolls, and a password is never shown).
std::optional<std::string> CutText(const Label& label, const std::vector<FontSpec>& fonts);

// The URL of the link painted at `point` (window coordinates) of a rich-text label, laid out
// exactly as it is painted; empty where the point shows no link.
std::optional<std::string> LinkAt(const Label& label, Point point, const std::vector<FontSpec>& fonts);

}  // namespace uikit::qt

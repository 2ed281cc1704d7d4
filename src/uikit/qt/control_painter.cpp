/*
 * Paints a window's control tree with QPainter and gives the text-fitting answers that the rest of
 * the Qt backend needs. PaintTree walks the tree depth first. Each control paints its background,
 * images, kind-specific content, text, children, scroll thumb and border, each clipped to its own
 * and every ancestor's rectangle. Pictures come from SkinPictures, which reads skin files once per
 * path and scale. FitText, CutText and LinkAt lay text out the way painting does, so their answers
 * match what is on screen.
 */
#include "uikit/qt/control_painter.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

#include "uikit/animated_image.h"
#include "uikit/button.h"
#include "uikit/chart.h"
#include "uikit/container.h"
#include "uikit/edit.h"
#include "uikit/label.h"
#include "uikit/progress.h"
#include "uikit/qt/chart_painter.h"

namespace uikit::qt {

namespace {

// Unlike TextColorOf, this keeps the alpha channel for fills and borders.
QColor ToQColor(Color color) { return QColor(color.red(), color.green(), color.blue(), color.alpha()); }
QRect ToQRect(const Rect& rect) { return QRect(rect.left, rect.top, rect.width(), rect.height()); }

std::string DoubleSizeName(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "@2x";
  return path.substr(0, dot) + "@2x" + path.substr(dot);
}

// Gives a null pixmap when there are no bytes or they do not decode.
QPixmap Decode(const std::optional<std::string>& bytes) {
  QPixmap pixmap;
  if (bytes) pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<uint>(bytes->size()));
  return pixmap;
}

// Draws `image` into `box` (window coordinates): its `source` part of the picture (in 1x
// pixels) into its `dest` part of the box, or the whole picture over the whole box.
void DrawImage(QPainter& painter, const ImageDescriptor& image, const Rect& box, PaintContext& context) {
  if (image.empty()) return;
  const QPixmap& picture = context.pictures.Get(image.file, context.device_pixel_ratio);
  if (picture.isNull()) return;
  const qreal scale = picture.devicePixelRatio();
  // The source part is given in 1x pixels and multiplied by the picture's ratio. On a 2x picture,
  // the part 0,0,10,10 reads 0,0,20,20.
  QRectF source(0, 0, picture.width(), picture.height());
  if (image.source) {
    const Rect& s = *image.source;
    source = QRectF(s.left * scale, s.top * scale, s.width() * scale, s.height() * scale);
  }
  QRect target = ToQRect(box);
  // dest is relative to the control, so it is moved by the box's top-left corner.
  if (image.dest) target = ToQRect(image.dest->Offset(box.left, box.top));
  painter.drawPixmap(QRectF(target), picture, source);
}

void PaintBackground(QPainter& painter, const Control& control) {
  if (!control.bk_color()) return;
  const QRect box = ToQRect(control.rect());
  QBrush brush(ToQColor(*control.bk_color()));
  if (control.bk_color2()) {
    // A second color turns the fill into a top-to-bottom gradient.
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, ToQColor(*control.bk_color()));
    gradient.setColorAt(1, ToQColor(*control.bk_color2()));
    brush = QBrush(gradient);
  }
  const Size round = control.border_round();
  if (round.width > 0 || round.height > 0) {
    QPainterPath path;
    // The round size is a corner diameter, so it is halved into radii: a round of 8 by 8 draws
    // corners of radius 4.
    path.addRoundedRect(QRectF(box), round.width / 2.0, round.height / 2.0);
    painter.fillPath(path, brush);
  } else {
    painter.fillRect(box, brush);
  }
}

void PaintBorder(QPainter& painter, const Control& control) {
  const Edges& size = control.border_size();
  if (!control.border_color() || (size.left | size.top | size.right | size.bottom) == 0) return;
  const QColor color = ToQColor(*control.border_color());
  const Rect& r = control.rect();
  const Size round = control.border_round();
  const bool even = size.left == size.top && size.top == size.right && size.right == size.bottom;
  // Only an even border is stroked rounded. The rectangle is inset by half the pen width so the
  // whole stroke lies inside the control. An uneven border is painted as four square strips, even
  // when a round is set.
  if (even && (round.width > 0 || round.height > 0)) {
    const qreal half = size.left / 2.0;
    QPen pen(color, size.left);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(r.left + half, r.top + half, r.width() - size.left, r.height() - size.left),
                            round.width / 2.0, round.height / 2.0);
    return;
  }
  // The four strips overlap at the corners, so each corner is painted twice in the same color.
  painter.fillRect(QRect(r.left, r.top, r.width(), size.top), color);
  painter.fillRect(QRect(r.left, r.bottom - size.bottom, r.width(), size.bottom), color);
  painter.fillRect(QRect(r.left, r.top, size.left, r.height()), color);
  painter.fillRect(QRect(r.right - size.right, r.top, size.right, r.height()), color);
}

// The picture a button shows in its present state; the normal one stands in for a state
// that has none.
const ImageDescriptor& ButtonImage(const Button& button, const PointerState& pointer) {
  auto pick = [&](const ImageDescriptor& image) -> const ImageDescriptor& {
    return image.empty() ? button.normal_image() : image;
  };
  // Checked in this order: disabled, pushed (only while the pointer is still over the button, so
  // dragging off shows the other looks), selected option, hot, then normal.
  if (!button.IsEffectivelyEnabled()) return pick(button.disabled_image());
  if (pointer.pushed == &button && pointer.hot == &button) return pick(button.pushed_image());
  if (const auto* option = dynamic_cast<const Option*>(&button); option != nullptr && option->selected()) {
    return pick(option->selected_image());
  }
  if (pointer.hot == &button) return pick(button.hot_image());
  return button.normal_image();
}

QColor TextColor(const Label& label, const PointerState& pointer) {
  std::optional<Color> color = label.text_color();
  if (!label.IsEffectivelyEnabled()) {
    // A disabled label without its own disabled color gets a fixed fallback color.
    color = label.disabled_text_color() ? label.disabled_text_color() : std::optional<Color>(Color{0xFFA0A0A0});
  } else if (const auto* option = dynamic_cast<const Option*>(&label); option != nullptr && option->selected() &&
                                                                        option->selected_text_color()) {
    color = option->selected_text_color();
  } else if (const auto* button = dynamic_cast<const Button*>(&label);
             button != nullptr && pointer.hot == button && button->hot_text_color()) {
    color = button->hot_text_color();
  }
  // A label with no color in any of these cases is drawn in black.
  return color ? TextColorOf(*color) : QColor(Qt::black);
}

QString HtmlOfRuns(const std::vector<RichTextRun>& runs, const std::vector<FontSpec>& fonts) {
  QString html;
  for (const RichTextRun& run : runs) {
    if (run.line_break) {
      html += "<br/>";
      continue;
    }
    QString style;
    // A negative font number adds no font style, so the run keeps the document's default font.
    if (run.font >= 0) {
      const QFont font = FontOf(fonts, run.font);
      style += QString("font-family:'%1';font-size:%2px;").arg(font.family()).arg(font.pixelSize());
      if (font.bold()) style += "font-weight:bold;";
      if (font.italic()) style += "font-style:italic;";
      if (font.underline()) style += "text-decoration:underline;";
    }
    if (run.color) style += QString("color:%1;").arg(TextColorOf(*run.color).name(QColor::HexRgb));
    // The text and link are HTML-escaped, so markup in a run cannot change the document's
    // structure.
    QString text = QString::fromStdString(run.text).toHtmlEscaped();
    if (!run.link.empty()) text = QString("<a href=\"%1\">%2</a>").arg(QString::fromStdString(run.link).toHtmlEscaped(), text);
    // A run with no style or color is added as bare text, not wrapped in an empty span.
    html += style.isEmpty() ? text : QString("<span style=\"%1\">%2</span>").arg(style, text);
  }
  return html;
}

// Lays the label's runs out in `document` as they are painted into `box`; returns the top of
// the text, which the vertical alignment moves within the box.
qreal LayOutRichText(QTextDocument& document, const Label& label, const QRect& box, const QColor& color,
                     const std::vector<FontSpec>& fonts) {
  document.setDefaultFont(FontOf(fonts, label.font()));
  // A zero margin makes the text start at the box's edges, as the plain text does.
  document.setDocumentMargin(0);
  document.setDefaultStyleSheet(QString("body{color:%1;} a{color:#2D6DB5;}").arg(color.name(QColor::HexRgb)));
  QTextOption option;
  // Only the horizontal part goes to the text option; the vertical alignment is worked out below
  // from the document's height.
  option.setAlignment(AlignmentOf(label.text_align()) & Qt::AlignHorizontal_Mask);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document.setDefaultTextOption(option);
  document.setHtml("<body>" + HtmlOfRuns(label.TextRuns(), fonts) + "</body>");
  document.setTextWidth(box.width());
  qreal top = box.top();
  const qreal height = document.size().height();
  // For a box 40 high and a document 16 high, centering moves the top down by 12 and bottom
  // alignment by 24.
  if (label.text_align().vertical == TextAlign::kVCenter) top += (box.height() - height) / 2;
  if (label.text_align().vertical == TextAlign::kBottom) top += box.height() - height;
  return top;
}

void PaintRichText(QPainter& painter, const Label& label, const QRect& box, const QColor& color, PaintContext& context) {
  QTextDocument document;
  const qreal top = LayOutRichText(document, label, box, color, context.fonts);
  painter.save();
  painter.translate(box.left(), top);
  // The painter is moved to the text's top, so the clip is given in document coordinates and still
  // covers exactly the box.
  document.drawContents(&painter, QRectF(0, box.top() - top, box.width(), box.height()));
  painter.restore();
}

// The label's text box as far as its parents let it show, side to side: a box that runs past
// its parent's edge is cut there. Up and down a scrolling list moves it, which cuts nothing.
QRect ShownTextBox(const Label& label) {
  Rect box = Shrink(label.rect(), label.text_padding());
  for (const Control* parent = label.parent(); parent != nullptr; parent = parent->parent()) {
    // Each ancestor cuts the box's left and right sides. The right side is never set left of the
    // left side, so the width can shrink to zero but never below it.
    box.left = std::max(box.left, parent->rect().left);
    box.right = std::max(box.left, std::min(box.right, parent->rect().right));
  }
  return ToQRect(box);
}

// A line may stick out of its box by this part of its height (its descent, mostly) and still
// count as shown whole.
constexpr qreal kLineSlack = 0.25;

// Wrapped text as far as its lines fit `box`; when more follow, the last line that fits ends
// in "…".
FittedText WrapText(const QString& text, const QFont& font, const QRect& box) {
  QString flowing = text;
  // Newlines become line separators, so they break lines inside a single layout paragraph.
  flowing.replace('\n', QChar::LineSeparator);
  QTextLayout layout(flowing, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const qreal leading = QFontMetricsF(font).leading();
  QStringList lines;
  int last_start = 0;
  qreal top = 0;
  bool cut = false;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(box.width());
    if (!lines.isEmpty() && top + line.height() * (1 - kLineSlack) > box.height()) {
      cut = true;
      break;
    }
    top += line.height() + leading;
    last_start = line.textStart();
    // Each kept line is trimmed, so spaces at a wrap point do not shift it.
    lines << flowing.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  // Uncut text comes back as given, with its newlines, not as the wrapped lines.
  if (!cut) return FittedText{text, box, false};
  // Everything from the last kept line's start is joined into one line and elided to the box
  // width. Because a cut needs at least one kept line, lines is never empty here.
  QString rest = flowing.mid(last_start).simplified();
  rest.replace(QChar::LineSeparator, ' ');
  lines.back() = QFontMetrics(font).elidedText(rest, Qt::ElideRight, box.width());
  return FittedText{lines.join('\n'), box, true};
}

void PaintText(QPainter& painter, const Label& label, PaintContext& context) {
  if (label.text().empty()) return;
  const QColor color = TextColor(label, context.pointer);
  if (label.show_html()) {
    PaintRichText(painter, label, ToQRect(Shrink(label.rect(), label.text_padding())), color, context);
    return;
  }
  FittedText fitted = FitText(label, context.fonts);
  if (const auto* edit = dynamic_cast<const Edit*>(&label); edit != nullptr && edit->password()) {
    // A password shows one fixed character for each UTF-16 unit of the fitted text.
    fitted.shown = QString(fitted.shown.size(), QChar(0x25CF));
  }
  int flags = AlignmentOf(label.text_align()).toInt();
  // Only the "Text" kind wraps; other labels keep their lines and are elided by FitText.
  if (label.kind() == "Text") flags |= Qt::TextWordWrap;
  painter.setFont(FontOf(context.fonts, label.font()));
  painter.setPen(color);
  painter.drawText(fitted.box, flags, fitted.shown);
}

void PaintProgress(QPainter& painter, const Progress& progress, PaintContext& context) {
  const Rect& r = progress.rect();
  const double fraction = progress.Fraction();
  Rect filled = r;
  if (progress.horizontal()) {
    // Rounded to the nearest pixel: a 200-wide bar at a third full fills 67 pixels. A vertical bar
    // fills from the bottom up.
    filled.right = r.left + static_cast<int>(r.width() * fraction + 0.5);
  } else {
    filled.top = r.bottom - static_cast<int>(r.height() * fraction + 0.5);
  }
  if (filled.empty()) return;
  painter.save();
  painter.setClipRect(ToQRect(filled), Qt::IntersectClip);
  // When stretched, the image is scaled into the filled part. Otherwise it is drawn over the whole
  // bar and the clip shows only the filled part.
  DrawImage(painter, progress.fore_image(), progress.stretch_fore() ? filled : r, context);
  painter.restore();
}

// A thin thumb at the right edge of a layout that holds more than it shows, so a user sees
// there is more below and how far down the view is.
void PaintScrollThumb(QPainter& painter, const Container& container) {
  const Rect inner = Shrink(container.rect(), container.inset());
  const int content = container.content_height();
  // No thumb when scrolling is off, when everything fits, or when the inner area has no height;
  // the last case also avoids a division by zero.
  if (!container.scrollable() || content <= inner.height() || inner.height() <= 0) return;
  constexpr int kWidth = 6;
  // The thumb's length is proportional to the share of content in view, and at least 24. With 100
  // pixels in view and 400 of content it is 25.
  const int length = std::max(24, inner.height() * inner.height() / content);
  // With scroll_pos at 150 of the 300 that can scroll, the thumb's top sits 37 pixels down the 75
  // it can travel; this assumes scroll_pos stays within that range.
  const int top = inner.top + (inner.height() - length) * container.scroll_pos() / (content - inner.height());
  QPainterPath thumb;
  thumb.addRoundedRect(QRectF(inner.right - kWidth - 2, top, kWidth, length), kWidth / 2.0, kWidth / 2.0);
  painter.fillPath(thumb, QColor(0x2D, 0x6D, 0xB5, 0x80));
}

void PaintControl(QPainter& painter, const Control& control, PaintContext& context) {
  if (!control.visible() || control.rect().empty()) return;
  painter.save();
  // The clip is intersected with the one already set, so children are cut to every ancestor's
  // rectangle as well.
  painter.setClipRect(ToQRect(control.rect()), Qt::IntersectClip);
  PaintBackground(painter, control);
  // A widget over the control shows its text, or plays its animation, itself.
  const bool overlaid = context.overlaid && context.overlaid(control);
  // An overlaid animated image skips its background image because the overlay widget plays it.
  // Other overlaid controls still draw theirs.
  if (!overlaid || dynamic_cast<const AnimatedImage*>(&control) == nullptr) {
    DrawImage(painter, control.bk_image(), control.rect(), context);
  }
  if (const auto* button = dynamic_cast<const Button*>(&control)) {
    DrawImage(painter, ButtonImage(*button, context.pointer), control.rect(), context);
  }
  if (const auto* progress = dynamic_cast<const Progress*>(&control)) PaintProgress(painter, *progress, context);
  if (const auto* chart = dynamic_cast<const Chart*>(&control)) PaintChart(painter, *chart);
  if (const auto* label = dynamic_cast<const Label*>(&control); label != nullptr && !overlaid) {
    PaintText(painter, *label, context);
  }
  if (const auto* container = dynamic_cast<const Container*>(&control)) {
    for (std::size_t i = 0; i < container->count(); ++i) PaintControl(painter, *container->child(i), context);
    PaintScrollThumb(painter, *container);
  }
  // The border is painted after the children so they cannot cover it.
  PaintBorder(painter, control);
  painter.restore();
}

}  // namespace

const QPixmap& SkinPictures::Get(const std::string& path, qreal device_pixel_ratio) {
  // Any ratio above 1 uses the double-size files; fractional ratios above 1 count as 2.
  const int scale = device_pixel_ratio > 1.0 ? 2 : 1;
  auto key = std::make_pair(path, scale);
  // The scale is part of the key, so 1x and 2x pictures are cached apart. A failed read is cached
  // too, as a null pixmap, so a missing file is not read again.
  if (auto found = cache_.find(key); found != cache_.end()) return found->second;
  QPixmap picture;
  if (scale == 2) {
    picture = Decode(read_(DoubleSizeName(path)));
    if (!picture.isNull()) picture.setDevicePixelRatio(2.0);
  }
  // Without a usable double-size file, the 1x picture is stored under the 2x key with its ratio
  // left at 1, so DrawImage scales it up.
  if (picture.isNull()) picture = Decode(read_(path));
  return cache_.emplace(std::move(key), std::move(picture)).first->second;
}

// Drops alpha, so text is always painted opaque.
QColor TextColorOf(Color color) { return QColor(color.red(), color.green(), color.blue()); }

QFont FontOf(const std::vector<FontSpec>& fonts, int id) {
  const FontSpec* spec = nullptr;
  for (const FontSpec& font : fonts) {
    // Without a break, the last font with a matching id wins, and likewise the last default below.
    if (font.id == id) spec = &font;
  }
  if (spec == nullptr) {
    for (const FontSpec& font : fonts) {
      if (font.is_default) spec = &font;
    }
  }
  QFont font;
  // Without any matching or default spec, the result is a plain 12-pixel font. A spec's size is
  // raised to at least 1 pixel.
  font.setPixelSize(spec != nullptr ? std::max(1, spec->size) : 12);
  if (spec == nullptr) return font;
  if (!spec->family.empty()) font.setFamilies({QString::fromStdString(spec->family), "Noto Sans CJK SC"});
  font.setBold(spec->bold);
  font.setItalic(spec->italic);
  font.setUnderline(spec->underline);
  return font;
}

Qt::Alignment AlignmentOf(const TextAlign& align) {
  // Any horizontal value other than left or center gives right alignment, and any vertical value
  // other than top or vcenter gives bottom alignment.
  Qt::Alignment flags = align.horizontal == TextAlign::kLeft     ? Qt::AlignLeft
                        : align.horizontal == TextAlign::kCenter ? Qt::AlignHCenter
                                                                 : Qt::AlignRight;
  flags |= align.vertical == TextAlign::kTop       ? Qt::AlignTop
           : align.vertical == TextAlign::kVCenter ? Qt::AlignVCenter
                                                   : Qt::AlignBottom;
  return flags;
}

FittedText FitText(const Label& label, const std::vector<FontSpec>& fonts) {
  const QRect own = ToQRect(Shrink(label.rect(), label.text_padding()));
  const QRect shown = ShownTextBox(label);
  FittedText fitted{QString::fromStdString(label.text()), own, false};
  // Empty text and edits are never reported as cut; an edit scrolls its text itself.
  if (fitted.shown.isEmpty() || dynamic_cast<const Edit*>(&label) != nullptr) return fitted;
  if (label.show_html()) {
    // Laid out as painted, in the label's own box.
    QTextDocument document;
    LayOutRichText(document, label, own, QColor(Qt::black), fonts);
    const qreal slack = QFontMetricsF(FontOf(fonts, label.font())).height() * kLineSlack;
    // Rich text is cut when it is taller than the box by more than the line slack, or wider by
    // more than half a pixel.
    fitted.cut = document.size().height() > own.height() + slack || document.idealWidth() > own.width() + 0.5;
    return fitted;
  }
  const QFont font = FontOf(fonts, label.font());
  // Wrapped text is fitted to the part of the box its ancestors leave visible.
  if (label.kind() == "Text") return WrapText(fitted.shown, font, shown);
  const QFontMetrics metrics(font);
  const int flags = AlignmentOf(label.text_align()).toInt();
  const QRect needed = metrics.boundingRect(own, flags, fitted.shown);
  // Single-line text is measured in its own box. It counts as fitting when it stays within the
  // visible side-to-side part.
  if (needed.left() >= shown.left() && needed.right() <= shown.right()) return fitted;
  QStringList lines = fitted.shown.split('\n');
  // Each line is elided separately to the visible width, and the text is then drawn in the visible
  // box instead of its own box.
  for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, shown.width());
  fitted.shown = lines.join('\n');
  fitted.box = shown;
  fitted.cut = true;
  return fitted;
}

std::optional<std::string> CutText(const Label& label, const std::vector<FontSpec>& fonts) {
  if (!FitText(label, fonts).cut) return std::nullopt;
  // A cut rich-text label gives its plain text, without markup.
  return label.show_html() ? RichTextPlain(label.TextRuns()) : label.text();
}

std::optional<std::string> LinkAt(const Label& label, Point point, const std::vector<FontSpec>& fonts) {
  if (!label.show_html() || label.text().empty()) return std::nullopt;
  const QRect box = ToQRect(Shrink(label.rect(), label.text_padding()));
  if (!box.contains(point.x, point.y)) return std::nullopt;
  QTextDocument document;
  // Laid out exactly as PaintRichText does, so the point is measured from the box's left edge and
  // the text's aligned top.
  const qreal top = LayOutRichText(document, label, box, QColor(Qt::black), fonts);
  const QString link = document.documentLayout()->anchorAt(QPointF(point.x - box.left(), point.y - top));
  if (link.isEmpty()) return std::nullopt;
  return link.toStdString();
}

void PaintTree(QPainter& painter, const Control& root, PaintContext& context) { PaintControl(painter, root, context); }

}  // namespace uikit::qt

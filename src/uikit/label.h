#pragma once
// Controls that show a text: a label on one line, a text over several, both with a font of
// the window's font table (by number), a colour, an alignment and an inner text padding. With
// `showhtml` set the text is rich-text markup.

#include <optional>
#include <vector>

#include "uikit/control.h"
#include "uikit/rich_text.h"

namespace uikit {

class Label : public Control {
 public:
  std::string_view kind() const override { return "Label"; }

  int font() const { return font_; }  // -1: the window's default font
  void SetFont(int font) { font_ = font; NeedPaint(); }
  const std::optional<Color>& text_color() const { return text_color_; }
  void SetTextColor(Color color) { text_color_ = color; NeedPaint(); }
  const std::optional<Color>& disabled_text_color() const { return disabled_text_color_; }
  void SetDisabledTextColor(Color color) { disabled_text_color_ = color; NeedPaint(); }
  const TextAlign& text_align() const { return align_; }
  void SetTextAlign(TextAlign align) { align_ = align; NeedPaint(); }
  const Edges& text_padding() const { return text_padding_; }
  void SetTextPadding(Edges padding) { text_padding_ = padding; NeedPaint(); }
  bool show_html() const { return show_html_; }
  void SetShowHtml(bool show_html) { show_html_ = show_html; NeedPaint(); }

  // What the label shows: the parsed markup with `showhtml`, else the text as one run.
  std::vector<RichTextRun> TextRuns() const;

 protected:
  AttributeResult ApplyAttribute(std::string_view name, std::string_view value) override;

 private:
  int font_ = -1;
  std::optional<Color> text_color_;
  std::optional<Color> disabled_text_color_;
  TextAlign align_;
  Edges text_padding_;
  bool show_html_ = false;
};

// A label whose text breaks into lines within its width.
class Text : public Label {
 public:
  std::string_view kind() const override { return "Text"; }
};

}  // namespace uikit

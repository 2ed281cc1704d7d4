/*
 * Reads a label's text attributes through a table of parsers and setters and splits its text into
 * runs for painting; names the table does not hold go on to Control.
 */
#include "uikit/label.h"

namespace uikit {
namespace {

const AttributeSetter<Label> kLabelSetters[] = {
    {"font", &ParseAndSet<Label, ParseInt, &Label::SetFont>},
    {"textcolor", &ParseAndSet<Label, ParseColor, &Label::SetTextColor>},
    {"disabledtextcolor", &ParseAndSet<Label, ParseColor, &Label::SetDisabledTextColor>},
    {"align", &ParseAndSet<Label, ParseTextAlign, &Label::SetTextAlign>},
    {"textpadding", &ParseAndSet<Label, ParseEdges, &Label::SetTextPadding>},
    {"showhtml", &ParseAndSet<Label, ParseBool, &Label::SetShowHtml>},
};

}  // namespace

std::vector<RichTextRun> Label::TextRuns() const {
  // With showhtml the whole text is parsed as markup, even when it is empty. Plain empty text
  // gives no runs at all.
  if (show_html_) return ParseRichText(text());
  if (text().empty()) return {};
  RichTextRun run;
  run.text = text();
  return {run};
}

AttributeResult Label::ApplyAttribute(std::string_view name, std::string_view value) {
  if (auto result = ApplyFromTable(kLabelSetters, *this, name, value)) return *result;
  return Control::ApplyAttribute(name, value);
}

}  // namespace uikit

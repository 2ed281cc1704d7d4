#pragma once
// The small markup of labels that show rich text ("showhtml"):
//
//   <f 3> … </f>            text in font 3 of the window's font table
//   <c 00FF00> … </c>       text in a colour, RRGGBB (opaque) or, with or without "#",
//   <c #7FFF2400> … </c>    AARRGGBB
//   <n>                     a line break
//   {a URL}text{/a}         a link
//   <lt> <lb>               a literal "<" and "{", for text that must show as typed
//
// Font and colour tags nest. The text is parsed into runs of equal style, with line breaks
// as runs of their own. Markup that does not parse (an unknown or broken tag, a closing tag
// with nothing open, a link never closed) stays in the text as the characters it is, so a
// label always shows something and never fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/attribute_values.h"

namespace uikit {

struct RichTextRun {
  bool line_break = false;       // a "<n>"; the other fields are empty then
  std::string text;
  int font = -1;                 // -1: the label's own font
  std::optional<Color> color;    // empty: the label's own text colour
  std::string link;              // the URL of a link, empty outside links

  friend bool operator==(const RichTextRun&, const RichTextRun&) = default;
};

std::vector<RichTextRun> ParseRichText(std::string_view markup);

// The text as a reader sees it: runs joined, each line break a "\n".
std::string RichTextPlain(const std::vector<RichTextRun>& runs);

// Text that shows exactly as it stands inside markup: what a user typed never changes fonts,
// colours or links.
std::string EscapeRichText(std::string_view text);

}  // namespace uikit

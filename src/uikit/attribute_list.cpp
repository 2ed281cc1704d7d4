/*
 * Reads the list with one offset: skip blanks, take a name up to a blank, "=" or quote, then "=",
 * an opening quote and all text up to the same quote. At the first broken step it returns the
 * pairs read so far, with `complete` false and `error_offset` at that pair's start.
 */
#include "uikit/attribute_list.h"

namespace uikit {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

AttributeList ParseAttributeList(std::string_view text) {
  AttributeList list;
  std::size_t at = 0;
  auto skip_blanks = [&] {
    while (at < text.size() && IsBlank(text[at])) ++at;
  };
  for (;;) {
    skip_blanks();
    if (at == text.size()) return list;
    const std::size_t start = at;
    auto fail = [&] {
      list.complete = false;
      list.error_offset = start;
      return list;
    };
    while (at < text.size() && !IsBlank(text[at]) && text[at] != '=' && text[at] != '"' && text[at] != '\'') ++at;
    std::string_view name = text.substr(start, at - start);
    skip_blanks();
    // A name is empty when the pair begins with "=" or a quote, as in ="x".
    if (name.empty() || at == text.size() || text[at] != '=') return fail();
    ++at;
    skip_blanks();
    if (at == text.size() || (text[at] != '"' && text[at] != '\'')) return fail();
    const char quote = text[at++];
    const std::size_t close = text.find(quote, at);
    if (close == std::string_view::npos) return fail();
    list.attributes.push_back({std::string(name), std::string(text.substr(at, close - at))});
    at = close + 1;
  }
}

}  // namespace uikit

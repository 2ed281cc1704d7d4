#include "util/xml_depth.h"

#include <algorithm>
#include <limits>

namespace util {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Quotes and '<' belong to names: "<a\"b>" is an element the reader accepts, and the quote in
// it opens no attribute value.
bool IsNameChar(char c) { return !IsSpace(c) && c != '/' && c != '>' && c != '?'; }
bool IsAttributeNameChar(char c) { return IsNameChar(c) && c != '<' && c != '=' && c != '!'; }

// The reader's grammar, walked flat: `depth_` counts the elements open at `at_`. Every step
// returns false where the reader would stop with an error. The reader also stops at a NUL
// byte; the scan reads on past it, which can only count more.
class DepthScan {
 public:
  DepthScan(std::string_view text, std::size_t stop_above) : text_(text), stop_above_(stop_above) {}

  std::size_t Run() {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // the reader skips a UTF-8 byte order mark
    while (deepest_ <= stop_above_ && Step()) {
    }
    return deepest_;
  }

 private:
  bool Step() {
    if (depth_ == 0) {
      // Between top-level nodes only blanks may stand.
      while (IsSpace(Peek(0))) ++at_;
      if (Peek(0) != '<') return false;
    } else {
      at_ = text_.find('<', at_);  // character data runs to the next '<'
      if (at_ == std::string_view::npos) return false;
      if (Peek(1) == '/') return EndTag();
    }
    ++at_;
    return Node();
  }

  // After "<": what follows decides the kind of node.
  bool Node() {
    if (Peek(0) == '?') return SkipPast("?>", at_ + 1);
    if (Peek(0) != '!') return Element();
    if (Ahead("!--")) return SkipPast("-->", at_ + 3);
    if (Ahead("![CDATA[")) return SkipPast("]]>", at_ + 8);
    if (Ahead("!DOCTYPE") && IsSpace(Peek(8))) return Doctype();
    return SkipPast(">", at_ + 1);  // other "<!…>" declarations are skipped whole
  }

  bool Element() {
    deepest_ = std::max(deepest_, ++depth_);
    const std::size_t name = at_;
    while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
    if (at_ == name) return false;
    SkipSpace();
    while (at_ < text_.size() && IsAttributeNameChar(text_[at_])) {
      while (at_ < text_.size() && IsAttributeNameChar(text_[at_])) ++at_;
      SkipSpace();
      if (Peek(0) != '=') return false;
      ++at_;
      SkipSpace();
      const char quote = Peek(0);
      if (quote != '"' && quote != '\'') return false;
      if (!SkipPast(std::string_view(&quote, 1), at_ + 1)) return false;
      SkipSpace();
    }
    if (Peek(0) == '>') {
      ++at_;
      return true;
    }
    if (Peek(0) != '/' || Peek(1) != '>') return false;
    at_ += 2;
    --depth_;
    return true;
  }

  // "</name>": the reader does not compare the name, it closes the innermost element.
  bool EndTag() {
    at_ += 2;
    while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
    SkipSpace();
    if (Peek(0) != '>') return false;
    ++at_;
    --depth_;
    return true;
  }

  // "<!DOCTYPE …>": a '>' inside the bracketed subset does not end it; brackets nest.
  bool Doctype() {
    at_ += 9;
    while (Peek(0) != '>') {
      if (at_ >= text_.size()) return false;
      if (text_[at_++] != '[') continue;
      for (std::size_t open = 1; open > 0; ++at_) {
        if (at_ >= text_.size()) return false;
        if (text_[at_] == '[') ++open;
        if (text_[at_] == ']') --open;
      }
    }
    ++at_;
    return true;
  }

  bool SkipPast(std::string_view end, std::size_t from) {
    std::size_t found = text_.find(end, from);
    if (found == std::string_view::npos) return false;
    at_ = found + end.size();
    return true;
  }

  void SkipSpace() {
    while (IsSpace(Peek(0))) ++at_;
  }
  char Peek(std::size_t ahead) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
  bool Ahead(std::string_view word) const { return text_.substr(at_).starts_with(word); }

  std::string_view text_;
  std::size_t stop_above_;
  std::size_t at_ = 0;
  std::size_t depth_ = 0;
  std::size_t deepest_ = 0;
};

}  // namespace

std::size_t XmlDepth(std::string_view text) { return DepthScan(text, std::numeric_limits<std::size_t>::max()).Run(); }

bool XmlDepthWithin(std::string_view text, std::size_t limit) { return DepthScan(text, limit).Run() <= limit; }

}  // namespace util

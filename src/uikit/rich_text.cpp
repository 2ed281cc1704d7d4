#include "uikit/rich_text.h"

namespace uikit {
namespace {

// The first place of `needle` at or after a position, for positions that seldom go back: the
// answer is kept until the position passes it, so each stretch of text is searched once.
class NextFind {
 public:
  NextFind(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

  std::size_t From(std::size_t position) {
    if (!searched_ || position < from_ || (found_ != std::string_view::npos && found_ < position)) {
      found_ = text_.find(needle_, position);
      searched_ = true;
    }
    from_ = position;
    return found_;
  }

 private:
  std::string_view text_;
  std::string_view needle_;
  bool searched_ = false;
  std::size_t from_ = 0;
  std::size_t found_ = 0;
};

// One pass over the markup: every search for what closes a tag or a link remembers its answer,
// so a run of "<" or "{a " that never close costs no more than the text itself.
class RichTextParser {
 public:
  explicit RichTextParser(std::string_view markup)
      : markup_(markup), next_open_(markup, "<"), next_close_(markup, ">"), next_brace_(markup, "}"), next_link_end_(markup, "{/a}") {}

  std::vector<RichTextRun> Parse() {
    while (at_ < markup_.size()) {
      char c = markup_[at_];
      if ((c == '<' && Tag()) || (c == '{' && Link())) continue;
      // Plain text runs to the next character that may begin markup.
      std::size_t end = c == '<' || c == '{' ? at_ + 1 : markup_.find_first_of("<{", at_);
      if (end == std::string_view::npos) end = markup_.size();
      Append(markup_.substr(at_, end - at_));
      at_ = end;
    }
    return std::move(runs_);
  }

 private:
  // A "<…>" tag at the current position; false leaves it to be read as text.
  bool Tag() {
    std::size_t close = next_close_.From(at_);
    // No tag holds a "<"; the one nearest the ">" is the only candidate.
    if (close == std::string_view::npos || next_open_.From(at_ + 1) < close) return false;
    std::string_view body = markup_.substr(at_ + 1, close - at_ - 1);
    if (body == "lt" || body == "lb") {
      Append(body == "lt" ? "<" : "{");
    } else if (body == "n") {
      RichTextRun line_break;
      line_break.line_break = true;
      runs_.push_back(line_break);
    } else if (body == "/f" && !fonts_.empty()) {
      fonts_.pop_back();
    } else if (body == "/c" && !colors_.empty()) {
      colors_.pop_back();
    } else if (body.size() > 2 && body[0] == 'f' && body[1] == ' ') {
      auto font = ParseInt(body.substr(2));
      if (!font || *font < 0) return false;
      fonts_.push_back(*font);
    } else if (body.size() > 2 && body[0] == 'c' && body[1] == ' ') {
      auto color = ParseColor(body.substr(2));
      // The markup writes colours with or without "#" only.
      if (!color || body.find_first_of("xX") != std::string_view::npos) return false;
      colors_.push_back(*color);
    } else {
      return false;
    }
    at_ = close + 1;
    return true;
  }

  // "{a URL}" with a "{/a}" somewhere after it; the text between becomes link text, and tags
  // inside it still apply.
  bool Link() {
    if (!link_.empty()) {
      if (markup_.substr(at_).starts_with("{/a}")) {
        SetLink({});
        at_ += 4;
        return true;
      }
      return false;
    }
    if (!markup_.substr(at_).starts_with("{a ")) return false;
    std::size_t close = next_brace_.From(at_);
    if (close == std::string_view::npos || next_link_end_.From(close) == std::string_view::npos) return false;
    std::string_view url = markup_.substr(at_ + 3, close - at_ - 3);
    while (!url.empty() && url.front() == ' ') url.remove_prefix(1);
    while (!url.empty() && url.back() == ' ') url.remove_suffix(1);
    if (url.empty()) return false;
    SetLink(url);
    at_ = close + 1;
    return true;
  }

  // Runs of equal style join; the link is compared when it changes, not at every append.
  void SetLink(std::string_view link) {
    link_ = std::string(link);
    last_run_has_link_ = !runs_.empty() && runs_.back().link == link_;
  }

  void Append(std::string_view text) {
    int font = fonts_.empty() ? -1 : fonts_.back();
    std::optional<Color> color;
    if (!colors_.empty()) color = colors_.back();
    if (!runs_.empty()) {
      RichTextRun& last = runs_.back();
      if (!last.line_break && last.font == font && last.color == color && last_run_has_link_) {
        last.text += text;
        return;
      }
    }
    runs_.push_back(RichTextRun{.text = std::string(text), .font = font, .color = color, .link = link_});
    last_run_has_link_ = true;
  }

  std::string_view markup_;
  std::size_t at_ = 0;
  NextFind next_open_;
  NextFind next_close_;
  NextFind next_brace_;
  NextFind next_link_end_;
  std::vector<int> fonts_;
  std::vector<Color> colors_;
  std::string link_;
  bool last_run_has_link_ = false;  // runs_.back().link == link_
  std::vector<RichTextRun> runs_;
};

}  // namespace

std::vector<RichTextRun> ParseRichText(std::string_view markup) { return RichTextParser(markup).Parse(); }

std::string RichTextPlain(const std::vector<RichTextRun>& runs) {
  std::string plain;
  for (const RichTextRun& run : runs) plain += run.line_break ? std::string("\n") : run.text;
  return plain;
}

std::string EscapeRichText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      escaped += "<lt>";
    } else if (c == '{') {
      escaped += "<lb>";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace uikit

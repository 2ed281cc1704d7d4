#include "uikit/rich_text.h"

namespace uikit {
namespace {

class RichTextParser {
 public:
  explicit RichTextParser(std::string_view markup) : markup_(markup) {}

  std::vector<RichTextRun> Parse() {
    while (at_ < markup_.size()) {
      char c = markup_[at_];
      if ((c == '<' && Tag()) || (c == '{' && Link())) continue;
      Append(markup_.substr(at_, 1));
      ++at_;
    }
    return std::move(runs_);
  }

 private:
  // A "<…>" tag at the current position; false leaves it to be read as text.
  bool Tag() {
    std::size_t close = markup_.find('>', at_);
    if (close == std::string_view::npos) return false;
    std::string_view body = markup_.substr(at_ + 1, close - at_ - 1);
    if (body == "n") {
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
        link_.clear();
        at_ += 4;
        return true;
      }
      return false;
    }
    if (!markup_.substr(at_).starts_with("{a ")) return false;
    std::size_t close = markup_.find('}', at_);
    if (close == std::string_view::npos || markup_.find("{/a}", close) == std::string_view::npos) return false;
    std::string_view url = markup_.substr(at_ + 3, close - at_ - 3);
    while (!url.empty() && url.front() == ' ') url.remove_prefix(1);
    while (!url.empty() && url.back() == ' ') url.remove_suffix(1);
    if (url.empty()) return false;
    link_ = std::string(url);
    at_ = close + 1;
    return true;
  }

  void Append(std::string_view text) {
    int font = fonts_.empty() ? -1 : fonts_.back();
    std::optional<Color> color;
    if (!colors_.empty()) color = colors_.back();
    if (!runs_.empty()) {
      RichTextRun& last = runs_.back();
      if (!last.line_break && last.font == font && last.color == color && last.link == link_) {
        last.text += text;
        return;
      }
    }
    runs_.push_back(RichTextRun{.text = std::string(text), .font = font, .color = color, .link = link_});
  }

  std::string_view markup_;
  std::size_t at_ = 0;
  std::vector<int> fonts_;
  std::vector<Color> colors_;
  std::string link_;
  std::vector<RichTextRun> runs_;
};

}  // namespace

std::vector<RichTextRun> ParseRichText(std::string_view markup) { return RichTextParser(markup).Parse(); }

std::string RichTextPlain(const std::vector<RichTextRun>& runs) {
  std::string plain;
  for (const RichTextRun& run : runs) plain += run.line_break ? std::string("\n") : run.text;
  return plain;
}

}  // namespace uikit

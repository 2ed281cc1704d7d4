#include "network/http_response.h"

#include <algorithm>
#include <charconv>

namespace network {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

ResponseReader::Step Failure(std::string description) {
  ResponseReader::Step step;
  step.failure = std::move(description);
  return step;
}

ResponseReader::Step HeadTooLarge() {
  return Failure("Response head larger than " + std::to_string(ResponseReader::kMaxHead) + " bytes");
}

}  // namespace

std::optional<int> ParseStatusLine(std::string_view line) {
  // "HTTP/x.y " is nine characters, the code three more.
  if (line.size() < 12 || !line.starts_with("HTTP/") || !IsDigit(line[5]) || line[6] != '.' || !IsDigit(line[7]) ||
      line[8] != ' ') {
    return std::nullopt;
  }
  if (!IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11])) return std::nullopt;
  if (line.size() > 12 && line[12] != ' ') return std::nullopt;
  return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

BodyLength ParseBodyLength(std::string_view header_lines) {
  BodyLength length;
  while (!header_lines.empty()) {
    const std::size_t end = std::min(header_lines.find(kLineEnd), header_lines.size());
    const std::string_view line = header_lines.substr(0, end);
    header_lines.remove_prefix(std::min(end + kLineEnd.size(), header_lines.size()));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !EqualsIgnoringCase(line.substr(0, colon), "Content-Length")) continue;
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    std::uint64_t bytes = 0;
    const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), bytes);
    // from_chars takes no sign, so only plain digits get this far; two different lengths
    // leave no way to tell where the body ends.
    if (value.empty() || error != std::errc() || rest != value.data() + value.size() ||
        (length.bytes && *length.bytes != bytes)) {
      return BodyLength{std::nullopt, false};
    }
    length.bytes = bytes;
  }
  return length;
}

ResponseReader::Step ResponseReader::Feed(std::string_view bytes) {
  if (in_body_) {
    head_ = {};  // the rest of the head's last piece was handed out by the previous call
    return Body(bytes);
  }
  // The blank line may have begun in the previous piece.
  const std::size_t search_from = head_.size() >= kHeadEnd.size() - 1 ? head_.size() - (kHeadEnd.size() - 1) : 0;
  head_.append(bytes);
  if (!status_checked_) {
    const std::size_t line_end = head_.find(kLineEnd);
    if (line_end == std::string::npos) return head_.size() > kMaxHead ? HeadTooLarge() : Step{};
    const std::optional<int> status = ParseStatusLine(std::string_view(head_).substr(0, line_end));
    if (!status) return Failure("Invalid http response");
    if (*status != 200) return Failure("Response returned with status code " + std::to_string(*status));
    status_checked_ = true;
  }
  // Searched from the start of the head, the status line's own line end can be the first half
  // of the blank line: a head without header lines.
  const std::size_t head_end = head_.find(kHeadEnd, search_from);
  if (head_end == std::string::npos) return head_.size() > kMaxHead ? HeadTooLarge() : Step{};
  if (head_end + kHeadEnd.size() > kMaxHead) return HeadTooLarge();
  return EndOfHead(head_end + kHeadEnd.size());
}

ResponseReader::Step ResponseReader::EndOfHead(std::size_t head_size) {
  const std::size_t status_end = head_.find(kLineEnd) + kLineEnd.size();
  const std::string_view header_lines =
      head_size > status_end ? std::string_view(head_).substr(status_end, head_size - status_end) : std::string_view();
  const BodyLength length = ParseBodyLength(header_lines);
  if (!length.valid) return Failure("Invalid Content-Length in http response");
  in_body_ = true;
  remaining_ = length.bytes;
  declared_ = length.bytes.value_or(0);
  head_.erase(0, head_size);  // what is left is the start of the body
  return Body(head_);
}

ResponseReader::Step ResponseReader::Body(std::string_view bytes) {
  Step step;
  if (!remaining_) {
    step.body = bytes;
    return step;
  }
  // Anything past the declared length is not part of this response.
  const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), *remaining_));
  step.body = bytes.substr(0, take);
  *remaining_ -= take;
  step.complete = *remaining_ == 0;
  return step;
}

std::optional<std::string> ResponseReader::Closed() const {
  if (!in_body_) return "End of file";
  if (remaining_ && *remaining_ > 0) {
    return "Connection closed after " + std::to_string(declared_ - *remaining_) + " of " + std::to_string(declared_) +
           " body bytes";
  }
  return std::nullopt;
}

}  // namespace network

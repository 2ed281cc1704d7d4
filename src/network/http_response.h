#pragma once
// How the client reads a response, bytes in and verdict out, with no socket in sight: the
// status line is checked as soon as it is whole, the head ends at the first blank line
// wherever the segments happened to split it, and the body ends after Content-Length bytes
// when the head declares them, else when the server closes the connection.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace network {

// The status code of a status line without its line end: "HTTP/", a digit, ".", a digit, one
// blank, exactly three digits, then the end or a blank and the reason. Empty for anything else.
std::optional<int> ParseStatusLine(std::string_view line);

// The header lines of a head (status line excluded, blank line optional) and what they say
// about the body's length.
struct BodyLength {
  std::optional<std::uint64_t> bytes;  // empty: the body runs until the server closes
  bool valid = true;                   // false: a Content-Length that is not one plain number
};
BodyLength ParseBodyLength(std::string_view header_lines);

class ResponseReader {
 public:
  static constexpr std::size_t kMaxHead = 1024 * 1024;  // status line and headers together

  // What one piece of the connection's bytes brought.
  struct Step {
    std::string_view body;               // body bytes of this piece; valid until the next call
    bool complete = false;               // the body has ended: the exchange succeeded
    std::optional<std::string> failure;  // the response is unusable; read no further
  };

  // Only 200 is a success; any other code is a failure.
  Step Feed(std::string_view bytes);
  // The server has closed the connection: why the response is incomplete, or nothing.
  std::optional<std::string> Closed() const;

 private:
  Step EndOfHead(std::size_t head_size);
  Step Body(std::string_view bytes);

  std::string head_;
  bool status_checked_ = false;
  bool in_body_ = false;
  std::optional<std::uint64_t> remaining_;  // body bytes still owed, when the head said how many
  std::uint64_t declared_ = 0;
};

}  // namespace network

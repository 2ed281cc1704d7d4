/*
 * Tests the HTTP response parsing helpers: the status-line parser, the Content-Length parser and
 * the incremental ResponseReader. The reader tests share one helper, Read, which feeds pieces to a
 * fresh reader in order and stops at the first failure or the first complete body. If neither
 * happens, Read asks the reader what the connection closing means. Each expected outcome must hold
 * whole, for every two-piece split and byte by byte, so results cannot depend on where segments
 * fall.
 */
#include "network/http_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace network {
namespace {

// Only "HTTP/d.d", one space, exactly three digits, then the end or a space passes. Codes 000 and
// 999 parse, so the code range is not checked here.
TEST(ParseStatusLine, ExactlyThreeDigitsAfterTheVersion) {
  struct Case {
    std::string line;
    std::optional<int> status;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 OK", 200},
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.1 200", 200},  // the reason may be left out
      {"HTTP/1.1 200 ", 200},
      {"HTTP/1.0 404 Not Found", 404},
      {"HTTP/2.0 500 Internal Server Error", 500},
      {"HTTP/1.0 000 Odd", 0},
      {"HTTP/1.0 999 Odd", 999},
      {"HTTP/1.0 -4294967096 OK", std::nullopt},  // an unsigned read would wrap this to 200
      {"HTTP/1.0", std::nullopt},                 // the code on the next line
      {"HTTP/1.0 +200 OK", std::nullopt},
      {"HTTP/ 200", std::nullopt},
      {"HTTP/1.0 OK", std::nullopt},
      {"HTTP/1.0 20 OK", std::nullopt},
      {"HTTP/1.0 2000 OK", std::nullopt},
      {"HTTP/1.0 200OK", std::nullopt},
      {"HTTP/1.0  200 OK", std::nullopt},
      {"HTTP/1.0\t200 OK", std::nullopt},
      {"HTTP/1.0 20a OK", std::nullopt},
      {"HTTP/10.0 200 OK", std::nullopt},
      {"HTTP/1 200 OK", std::nullopt},
      {"HTTP/1.x 200 OK", std::nullopt},
      {"http/1.0 200 OK", std::nullopt},
      {" HTTP/1.0 200 OK", std::nullopt},
      {"SSH-2.0-OpenSSH_9.2", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseStatusLine(c.line), c.status) << c.line;
}

// Names match case-insensitively but only as whole names. Whitespace around the value is dropped.
// No header gives no length yet stays valid, and repeated equal values pass while differing ones
// fail. 18446744073709551615 is the largest uint64; one more overflows and is invalid.
TEST(ParseBodyLength, ContentLengthIsOnePlainNumber) {
  struct Case {
    std::string header_lines;
    std::optional<std::uint64_t> bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", std::nullopt, true},
      {"\r\n", std::nullopt, true},
      {"Content-Type: text/xml\r\n\r\n", std::nullopt, true},
      {"Content-Length: 2\r\n\r\n", 2, true},
      {"content-length:2", 2, true},
      {"Server: x\r\nCONTENT-LENGTH: \t 0 \t\r\nConnection: keep-alive\r\n\r\n", 0, true},
      {"Content-Length: 7\r\nContent-Length: 7\r\n", 7, true},
      {"Content-Length: 18446744073709551615\r\n", 18446744073709551615u, true},
      {"X-Content-Length: 5\r\n", std::nullopt, true},
      {"Content-Length-Extra: 5\r\n", std::nullopt, true},
      {"Content-Length: 7\r\nContent-Length: 8\r\n", std::nullopt, false},
      {"Content-Length: \r\n", std::nullopt, false},
      {"Content-Length: -1\r\n", std::nullopt, false},
      {"Content-Length: +1\r\n", std::nullopt, false},
      {"Content-Length: 0x10\r\n", std::nullopt, false},
      {"Content-Length: 1 2\r\n", std::nullopt, false},
      {"Content-Length: 5, 5\r\n", std::nullopt, false},
      {"Content-Length: 18446744073709551616\r\n", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const BodyLength length = ParseBodyLength(c.header_lines);
    EXPECT_EQ(length.bytes, c.bytes) << c.header_lines;
    EXPECT_EQ(length.valid, c.valid) << c.header_lines;
  }
}

// What a reader makes of `response` when it arrives in the given pieces and, unless the body
// ended before, the server then closes the connection.
struct Outcome {
  std::string body;
  std::string failure;  // empty on success
  bool ended_before_close = false;

  // Defaulted equality lets EXPECT_EQ compare whole outcomes, and the operator<< below prints them
  // on a mismatch.
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "body \"" << outcome.body << "\", failure \"" << outcome.failure << "\", ended before close "
             << outcome.ended_before_close;
}

// A failing step's body is not appended. Body from earlier steps stays, as the "2 of 5" case
// expects "ok".
Outcome Read(const std::vector<std::string_view>& pieces) {
  ResponseReader reader;
  Outcome outcome;
  for (std::string_view piece : pieces) {
    const ResponseReader::Step step = reader.Feed(piece);
    if (step.failure) {
      outcome.failure = *step.failure;
      return outcome;
    }
    outcome.body.append(step.body);
    if (step.complete) {
      outcome.ended_before_close = true;
      return outcome;
    }
  }
  // Every piece was fed without completion. An empty result from Closed() means the close itself
  // ended the body, as for responses without Content-Length.
  outcome.failure = reader.Closed().value_or("");
  return outcome;
}

struct ResponseCase {
  std::string response;
  Outcome outcome;
};

// Without Content-Length a body ends only at close, so ended_before_close stays false. With it,
// the reader completes once the declared bytes arrive and ignores what follows. A non-200 status
// fails with no body, and input cut before the blank line fails with "End of file".
const ResponseCase kResponses[] = {
    {"HTTP/1.0 200 OK\r\n\r\n<root/>", {"<root/>", "", false}},
    {"HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<a>\r\n\r\n</a>", {"<a>\r\n\r\n</a>", "", false}},
    {"HTTP/1.0 200 OK\r\n\r\n", {"", "", false}},
    {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok", {"ok", "", true}},
    {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK", {"ok", "", true}},  // the rest is not ours
    {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", {"", "", true}},
    {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nok", {"ok", "Connection closed after 2 of 5 body bytes", false}},
    {"HTTP/1.1 200 OK\r\nContent-Length: two\r\n\r\nok", {"", "Invalid Content-Length in http response", false}},
    {"HTTP/1.0 404 Not Found\r\n\r\nmissing", {"", "Response returned with status code 404", false}},
    {"HTTP/1.0 -4294967096 OK\r\n\r\n", {"", "Invalid http response", false}},
    {"HTTP/1.0\r\n200 OK\r\n\r\n", {"", "Invalid http response", false}},
    {"SSH-2.0-OpenSSH_9.2\r\n", {"", "Invalid http response", false}},
    {"", {"", "End of file", false}},
    {"HTTP/1.0 200 OK", {"", "End of file", false}},
    {"HTTP/1.0 200 OK\r\nServer: cut", {"", "End of file", false}},
    {"HTTP/1.0 200 OK\r\n\r", {"", "End of file", false}},
};

TEST(ResponseReader, SameOutcomeWhereverTheSegmentsSplitTheResponse) {
  for (const ResponseCase& c : kResponses) {
    const std::string_view all = c.response;
    EXPECT_EQ(Read({all}), c.outcome) << "whole: " << c.response;
    // The cut runs to size inclusive, so an empty first or last piece must change nothing.
    for (std::size_t cut = 0; cut <= all.size(); ++cut) {
      EXPECT_EQ(Read({all.substr(0, cut), all.substr(cut)}), c.outcome) << "cut at " << cut << ": " << c.response;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < all.size(); ++i) bytes.push_back(all.substr(i, 1));
    EXPECT_EQ(Read(bytes), c.outcome) << "byte by byte: " << c.response;
  }
}

// The first three inputs pass kMaxHead before any blank line, including when the head would end
// later in the same chunk.
TEST(ResponseReader, HeadIsCappedWhetherOrNotItEnds) {
  const std::string status = "HTTP/1.0 200 OK\r\n";
  const std::string filler(ResponseReader::kMaxHead, 'h');
  const std::string too_large = "Response head larger than 1048576 bytes";
  EXPECT_EQ(Read({status + "X: " + filler}).failure, too_large);
  EXPECT_EQ(Read({status + "X: " + filler + "\r\n\r\nbody"}).failure, too_large);
  EXPECT_EQ(Read({filler + "h"}).failure, too_large);  // no status line end at all
  // A head just under the cap is read, and a long body after it is no head.
  const std::string fits = status + "X: " + std::string(ResponseReader::kMaxHead - status.size() - 7, 'h') + "\r\n\r\n";
  // The head is the 17-byte status, "X: " (3 bytes), the filler and the 4-byte blank line, so a
  // filler of kMaxHead minus 24 makes the head exactly kMaxHead long.
  ASSERT_EQ(fits.size(), ResponseReader::kMaxHead);
  // The filler alone exceeds kMaxHead but counts as body, read until close.
  EXPECT_EQ(Read({fits + filler}), (Outcome{filler, "", false}));
}

}  // namespace
}  // namespace network

// URLs from the server's documents (configuration, task lists, pushes): how the client splits
// them, whether it will request them, the request text it would send, and the encoding of
// typed values put into a query.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "network/http_client.h"
#include "util/url.h"

namespace {

// The request head's lines, each ended by CR LF, with no other CR or LF anywhere.
std::size_t HeadLines(std::string_view head) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\r') {
      FUZZ_CHECK(i + 1 < head.size() && head[i + 1] == '\n');
      ++lines;
      ++i;
    } else {
      FUZZ_CHECK(head[i] != '\n');
    }
  }
  return lines;
}

int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const util::Url url = util::ParseUrl(text);
  FUZZ_CHECK(url.host.find(':') == std::string::npos && url.path.starts_with('/'));

  if (const std::optional<std::string> refused = network::RefuseUrl(text)) {
    FUZZ_CHECK(!fuzz::HasControlCharacter(*refused));  // it goes into the log as one line
  } else {
    // Nothing in an accepted URL can add a header or end the head early.
    const std::string get = network::BuildRequest(url, false, {});
    FUZZ_CHECK(get.starts_with("GET /") && get.ends_with("\r\n\r\n"));
    FUZZ_CHECK(HeadLines(get) == 6);
    const std::string post = network::BuildRequest(url, true, "a=1");
    FUZZ_CHECK(post.starts_with("POST /") && post.ends_with("\r\n\r\na=1"));
    FUZZ_CHECK(HeadLines(post.substr(0, post.size() - 3)) == 8);
  }

  // A typed value survives the trip through a query unchanged, and holds nothing a query
  // would read as structure.
  const std::string encoded = util::PercentEncode(text);
  FUZZ_CHECK(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%") ==
             std::string::npos);
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      decoded += encoded[i];
      continue;
    }
    FUZZ_CHECK(i + 2 < encoded.size());
    decoded += static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
    i += 2;
  }
  FUZZ_CHECK(decoded == text);
  return 0;
}

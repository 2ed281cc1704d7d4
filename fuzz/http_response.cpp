// A web server's response as the client reads it, fed the way a connection delivers it: in
// pieces whose boundaries fall anywhere. The first byte of the input chooses the pieces' sizes;
// the rest is the response. Read whole or in pieces, it must give the same answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "network/http_response.h"

namespace {

struct Outcome {
  std::string body;
  bool complete = false;
  bool failed = false;
  std::optional<std::string> closed;  // what Closed() said, when the bytes ran out first
};

Outcome Read(std::string_view response, std::size_t piece) {
  network::ResponseReader reader;
  Outcome outcome;
  std::size_t at = 0;
  do {
    const std::string_view bytes = response.substr(at, piece);
    at += bytes.size();
    const network::ResponseReader::Step step = reader.Feed(bytes);
    outcome.body.append(step.body);
    if (step.failure) {
      FUZZ_CHECK(step.body.empty() && !step.complete);
      outcome.failed = true;
      return outcome;
    }
    if (step.complete) {
      outcome.complete = true;
      return outcome;
    }
  } while (at < response.size());
  outcome.closed = reader.Closed();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 16 + 1;
  const std::string_view response = fuzz::AsText(data + 1, size - 1);

  const Outcome whole = Read(response, response.size() + 1);
  const Outcome pieces = Read(response, piece);
  FUZZ_CHECK(whole.failed == pieces.failed);
  FUZZ_CHECK(whole.complete == pieces.complete);
  FUZZ_CHECK(whole.body == pieces.body);
  FUZZ_CHECK(whole.closed == pieces.closed);
  FUZZ_CHECK(whole.body.size() <= response.size());

  // The pure readers on their own, on the first line and on the rest.
  const std::size_t line_end = std::min(response.find("\r\n"), response.size());
  if (const std::optional<int> status = network::ParseStatusLine(response.substr(0, line_end))) {
    FUZZ_CHECK(*status >= 0 && *status <= 999);
  }
  network::ParseBodyLength(response.substr(line_end));
  return 0;
}

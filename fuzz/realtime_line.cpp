// The realtime channel's lines: how each one the server sends is classified, and the login
// answer written back with the client's uid in it.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "network/realtime_channel.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = fuzz::AsText(data, size);
  const network::RealtimeLineKind kind = network::ClassifyRealtimeLine(line);
  if (line.find("\"type\":") == std::string_view::npos) FUZZ_CHECK(kind == network::RealtimeLineKind::kIgnored);

  // The answer is one line of JSON whose value is the uid, repaired to valid UTF-8.
  const std::string answer = network::LoginAnswer(line);
  FUZZ_CHECK(answer.ends_with('\n') && answer.find('\n') == answer.size() - 1);
  FUZZ_CHECK(fuzz::IsValidUtf8(answer));
  const nlohmann::json document = nlohmann::json::parse(answer, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(document.is_object() && document.size() == 2);
  FUZZ_CHECK(document["type"] == "login");
  FUZZ_CHECK(document["value"] == util::Utf8ToNarrow(line));
  // Read back, the server sees a login answer, not a push.
  FUZZ_CHECK(network::ClassifyRealtimeLine(answer) == network::RealtimeLineKind::kLogin);
  return 0;
}

#include "refserver/server_log.h"

#include <gtest/gtest.h>

namespace refserver {
namespace {

TEST(ServerLog, ControlCharactersFromClientsAreShownEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"GET /a?b=c 200 3B", "GET /a?b=c 200 3B"},
      {"action a\n[2024-01-01 00:00:00] admin forged", "action a\\x0A[2024-01-01 00:00:00] admin forged"},
      {"a\rb\tc\x1b[31md\x7f", "a\\x0Db\\x09c\\x1B[31md\\x7F"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"back\\x0A slash", "back\\\\x0A slash"},  // an escape a client wrote is not taken for one of ours
      {"校园网 \xC2\x9B" "2J \xC2\xA0", "校园网 \\xC2\\x9B2J \xC2\xA0"},  // C1 control CSI; no-break space kept
      {"\xC2", "\xC2"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace refserver

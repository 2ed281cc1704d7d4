// The markup of rich-text labels, whose text often comes from the server (account, key
// figures, tips). Escaped text shows exactly as typed; any markup yields runs, quickly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "uikit/rich_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view markup = fuzz::AsText(data, size);
  const std::vector<uikit::RichTextRun> runs = uikit::ParseRichText(markup);
  std::size_t shown = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const uikit::RichTextRun& run = runs[i];
    if (run.line_break) {
      FUZZ_CHECK(run.text.empty() && run.link.empty() && run.font == -1 && !run.color);
      continue;
    }
    FUZZ_CHECK(run.font >= -1);
    shown += run.text.size();
  }
  // Markup only ever takes characters away, but for the one "<" or "{" of "<lt>" and "<lb>".
  FUZZ_CHECK(shown <= markup.size());

  const std::string escaped = uikit::EscapeRichText(markup);
  const std::vector<uikit::RichTextRun> plain = uikit::ParseRichText(escaped);
  FUZZ_CHECK(uikit::RichTextPlain(plain) == markup);
  for (const uikit::RichTextRun& run : plain) {
    FUZZ_CHECK(!run.line_break && run.font == -1 && !run.color && run.link.empty());
  }
  FUZZ_CHECK(plain.size() <= 1);
  return 0;
}

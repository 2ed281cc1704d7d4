// Layout files: parsed, built into controls through the stock registry, and laid out at the
// window's own size, as a window does when it first shows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "uikit/layout_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const std::optional<uikit::BuiltLayout> built = uikit::BuildLayoutFromXml(fuzz::AsText(data, size), &error);
  if (!built) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  if (built->root) {
    const uikit::Size window = built->window.size;
    built->root->Layout(uikit::Rect{0, 0, window.width, window.height});
    built->root->FindControl("fuzz");
  }
  for (const uikit::FontSpec& font : built->fonts) FUZZ_CHECK(built->Font(font.id) != nullptr);
  return 0;
}

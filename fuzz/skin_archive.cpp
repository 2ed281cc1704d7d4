// The skin archive: opened from memory and every entry read, as the window does with each
// layout and image it names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "uikit/skin_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const std::optional<uikit::SkinArchive> archive = uikit::SkinArchive::Open(fuzz::AsText(data, size), &error);
  if (!archive) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  for (const std::string& name : archive->Names()) {
    FUZZ_CHECK(archive->Contains(name));
    archive->Read(name);
  }
  FUZZ_CHECK(!archive->Read("no/such/entry.xml").has_value() || archive->Contains("no/such/entry.xml"));
  return 0;
}

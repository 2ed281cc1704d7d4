// Attribute lists, from layout files and from texts the client formats with server values.
// A complete list written out again reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "uikit/attribute_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const uikit::AttributeList list = uikit::ParseAttributeList(text);
  if (!list.complete) FUZZ_CHECK(list.error_offset < text.size());
  std::string written;
  for (const uikit::Attribute& attribute : list.attributes) {
    FUZZ_CHECK(!attribute.name.empty());
    FUZZ_CHECK(attribute.name.find_first_of(" \t\r\n=\"'") == std::string::npos);
    // A value holds at most one kind of quote: the other one closed it.
    const char quote = attribute.value.find('"') == std::string::npos ? '"' : '\'';
    FUZZ_CHECK(attribute.value.find(quote) == std::string::npos);
    written += attribute.name + "=" + quote + attribute.value + quote + " ";
  }
  const uikit::AttributeList again = uikit::ParseAttributeList(written);
  FUZZ_CHECK(again.complete && again.attributes == list.attributes);
  return 0;
}

/*
 * Puts the user's typing into a one-line edit and reads the maxchar, readonly and password
 * attributes; names the table does not hold go on to Label.
 */
#include "uikit/edit.h"

namespace uikit {
namespace {

const AttributeSetter<Edit> kEditSetters[] = {
    {"maxchar", &ParseAndSet<Edit, ParseInt, &Edit::SetMaxChars>},
    {"readonly", &ParseAndSet<Edit, ParseBool, &Edit::SetReadOnly>},
    {"password", &ParseAndSet<Edit, ParseBool, &Edit::SetPassword>},
};

// The first `count` characters of UTF-8 text; a character is a lead byte and its followers.
std::string_view FirstCharacters(std::string_view text, int count) {
  std::size_t at = 0;
  // Counts lead bytes, which are any bytes not of the form 10xxxxxx. The loop stops at the lead
  // byte of character count+1, so that character and its continuation bytes are cut. For "héllo"
  // with count 2: 'h' and the two bytes of 'é' pass, 'l' at index 3 stops the loop, and the result
  // is "hé".
  for (int seen = 0; at < text.size(); ++at) {
    bool lead = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    if (lead && seen++ == count) break;
  }
  return text.substr(0, at);
}

}  // namespace

bool Edit::TypeText(std::string_view text) {
  if (read_only_ || !IsEffectivelyEnabled()) return false;
  SetFocus();
  // A max_chars of zero or below means no limit.
  SetText(std::string(max_chars_ > 0 ? FirstCharacters(text, max_chars_) : text));
  Notify("textchanged");
  return true;
}

void Edit::Activate() {
  if (IsEffectivelyEnabled()) SetFocus();
}

AttributeResult Edit::ApplyAttribute(std::string_view name, std::string_view value) {
  if (auto result = ApplyFromTable(kEditSetters, *this, name, value)) return *result;
  return Label::ApplyAttribute(name, value);
}

}  // namespace uikit

#pragma once
// Attribute lists, the toolkit's one syntax for setting up a control: the attributes of a
// layout file's element, the default attributes of a kind, the lists the client formats at
// run time ("name=\"gid7\" float=\"true\" pos=\"15,25,50,60\"") and the parts of an image
// descriptor ("file='img\\checked.png' source='0,0,14,14'") are all read here.
//
// A list is a run of name="value" pairs separated by blanks. A value is quoted with double or
// single quotes and ends at the next quote of the same kind; there are no escapes, so a
// backslash is an ordinary character (image paths use it as a separator). A name may repeat;
// applied in order, the last one wins.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace uikit {

struct Attribute {
  std::string name;
  std::string value;
  friend bool operator==(const Attribute&, const Attribute&) = default;
};

struct AttributeList {
  std::vector<Attribute> attributes;  // in the order written
  // False when the text broke off in a way the syntax does not allow (a missing "=", quote
  // or closing quote); `attributes` then holds every pair before that point.
  bool complete = true;
  std::size_t error_offset = 0;  // where the broken part starts, when not complete
};

AttributeList ParseAttributeList(std::string_view text);

}  // namespace uikit

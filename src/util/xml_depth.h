#pragma once
// How deeply the elements of an XML text nest, found by a flat scan, so that a document can be
// refused before the client's XML reader (a recursive one) runs out of stack on it.
//
// The scan follows the reader's own grammar: comments, CDATA, processing instructions and
// DOCTYPE (with its bracketed internal subset) hold no elements; quoted attribute values may
// hold '>' and '/'; "<a/>" opens and closes at once; "</…>" closes whatever is open. It stops
// where the reader would stop with an error, so it never counts less than the reader meets.
//
//   "<a/>" -> 1    "<a><b/></a>" -> 2    "<a><!-- <b><c> --></a>" -> 1    "<a><b><c>" -> 3

#include <cstddef>
#include <string_view>

namespace util {

// The deepest nesting a document the client reads may have.
inline constexpr std::size_t kXmlDepthLimit = 64;

std::size_t XmlDepth(std::string_view text);

// Whether `text` nests no deeper than `limit`; stops scanning as soon as it does.
bool XmlDepthWithin(std::string_view text, std::size_t limit = kXmlDepthLimit);

}  // namespace util

#pragma once
// The location answer of a trace: one text per hop address, in the order asked, each followed
// by "|". Addresses in the private ranges are the campus network; anything else is unknown.

#include <string>
#include <string_view>

namespace refserver {

// `addresses` as the client sends them: each followed by "|"; empty pieces are skipped, as the
// client skips them when it reads the answer.
std::string HopLocations(std::string_view addresses);

}  // namespace refserver

#pragma once
// The trace page's rows: a row per reported hop with its delay bar, and the locations the server
// finds for those hops.
#include <string>
#include <string_view>
#include <vector>

#include "uikit/container.h"

namespace ui {

// Appends the row of hop number `count of rows + 1`; `delay_ms` below 0 is a time-out.
void AddHopRow(uikit::Container& list, const std::string& address, std::int32_t delay_ms);

// The server's answer to the hop lookup: one location per hop in hop order, separated by "|"
// or ","; empty pieces dropped, the text cut to 4095 bytes.
std::vector<std::string> HopLocationPieces(std::string_view answer);

std::string HopLocationName(int hop);  // "trace-addr-<hop>"

}  // namespace ui

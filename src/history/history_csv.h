#pragma once
// The segment tests as comma-separated rows for a spreadsheet: one writer for netprobe's --csv
// and the diagnosis report. Times are UTC (ISO 8601); a point that was not measured has empty cells.
#include <string>
#include <vector>

#include "history/history_records.h"

namespace history {

std::string SegmentsCsv(const std::vector<SegmentRecord>& segments);

}  // namespace history

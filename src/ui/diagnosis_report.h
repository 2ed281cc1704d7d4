#pragma once
// The diagnosis report a student hands the help desk: a readable report.html, the segment tests
// as CSV and the client's recent logs, with the account's uid and every adapter's hardware
// address taken out of all of them. Building it is pure; reading the inputs and writing the ZIP
// are the caller's.
#include <cstdint>
#include <string>
#include <vector>

#include "history/history_records.h"
#include "util/adapters.h"
#include "util/report_zip.h"

namespace ui {

using ReportFile = util::ZipEntry;

struct LogText {
  std::string name;  // the file's name in the log folder, no folder part
  std::string text;
};

struct ReportInputs {
  std::int64_t now = 0;  // unix seconds
  std::vector<history::SegmentRecord> segments;  // oldest first, as the store gives them
  std::vector<history::TraceRecord> traces;
  std::vector<history::RunRecord> runs;
  std::vector<util::AdapterInfo> adapters;
  std::vector<LogText> logs;
  std::string uid;
  std::string delay_png;  // the charts as drawn; empty when the backend draws nothing
  std::string loss_png;
};

inline constexpr std::int64_t kReportSeconds = 7 * 24 * 3600;
inline constexpr std::int64_t kReportLogSeconds = 3 * 24 * 3600;
inline constexpr std::size_t kReportLogCap = 2 * 1024 * 1024;

std::vector<ReportFile> BuildDiagnosisReport(const ReportInputs& inputs);

// The logs in `folder` written to in the last three days, each cut to its last `cap` bytes,
// oldest first.
std::vector<LogText> RecentLogs(const std::string& folder, std::int64_t now, std::size_t cap = kReportLogCap);

// `text` with the uid replaced by "<uid>" and each of the adapters' hardware addresses, written
// with '-' or ':' in any case, by "<mac>".
std::string RedactReportText(std::string text, const std::string& uid, const std::vector<util::AdapterInfo>& adapters);

std::string HtmlEscape(const std::string& text);

// "zel-report-20261213-2105", in local time.
std::string ReportFileStem(std::int64_t now);

}  // namespace ui

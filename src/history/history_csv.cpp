#include "history/history_csv.h"

#include <ctime>
#include <sstream>

namespace history {
namespace {

std::string UtcSecond(std::int64_t unix_seconds) {
  const auto time = static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  char text[32];
  if (gmtime_r(&time, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
    return std::to_string(unix_seconds);
  }
  return text;
}

// The store is the user's own file, yet its text could hold anything; a cell with a separator,
// a quote or a line end is quoted.
std::string CsvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

std::string SegmentsCsv(const std::vector<SegmentRecord>& segments) {
  std::ostringstream text;
  text << "time,campus_loss,campus_delay,carrier_loss,carrier_delay,destination_loss,destination_delay,"
          "blame,confidence,host_score,wifi_signal,cpu_load\n";
  for (const SegmentRecord& r : segments) {
    text << UtcSecond(r.time);
    for (const PointFigures* point : {&r.campus, &r.carrier, &r.destination}) {
      if (point->measured) {
        text << "," << point->loss << "," << point->delay;
      } else {
        text << ",,";
      }
    }
    text << "," << CsvCell(r.blame) << "," << CsvCell(r.confidence) << "," << r.host_score << ","
         << (r.wifi_signal >= 0 ? std::to_string(r.wifi_signal) : "") << "," << r.cpu_load << "\n";
  }
  return text.str();
}

}  // namespace history

// netprobe history: what the client kept, as a table for a person, JSON for a script and CSV
// for a spreadsheet. Figures of a point that was not measured are left out, never shown as 0.
#include <ctime>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

#include "history/history_store.h"
#include "netprobe/netprobe.h"

namespace netprobe {
namespace {

using json = nlohmann::ordered_json;

// kMostDigits caps the number before the unit in WindowSeconds at four digits, so the product
// there is at most 9999 days' worth of seconds and fits easily in 64 bits.
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kMostDigits = 4;

// Falls back to the plain decimal seconds when the time cannot be broken into calendar parts, or
// when strftime returns 0 because the text would not fit in the 32-byte buffer.
std::string TimeText(std::int64_t unix_seconds, bool utc, const char* format) {
  const auto time = static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  if ((utc ? gmtime_r(&time, &parts) : localtime_r(&time, &parts)) == nullptr) return std::to_string(unix_seconds);
  char text[32];
  return std::strftime(text, sizeof text, format, &parts) > 0 ? text : std::to_string(unix_seconds);
}

std::string LocalMinute(std::int64_t unix_seconds) { return TimeText(unix_seconds, false, "%Y-%m-%d %H:%M"); }

// An unmeasured point shows "-" rather than zero figures; a measured one with loss 3 and delay 25
// reads "3% 25 ms".
std::string PointText(const history::PointFigures& point) {
  return point.measured ? std::to_string(point.loss) + "% " + std::to_string(point.delay) + " ms" : "-";
}

// Both branches emit the same three keys, so a script sees one shape; an unmeasured point has null
// figures instead of zeros.
json PointJson(const history::PointFigures& point) {
  if (!point.measured) return {{"loss", nullptr}, {"delay", nullptr}, {"measured", false}};
  return {{"loss", point.loss}, {"delay", point.delay}, {"measured", true}};
}

// A count of 1 takes the singular word, and every other count, 0 included, takes the plural: "1
// trace", "0 traces".
std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Accepts one to kMostDigits digits followed by 'h' or 'd'. "7d" gives 7 × 24 × 3600 = 604800. A
// leading zero is rejected, so "0h" and "07d" fail. So does any window longer than
// history::kKeptSeconds.
std::optional<std::int64_t> WindowSeconds(const std::string& text) {
  if (text.size() < 2 || text.size() > kMostDigits + 1) return std::nullopt;
  const std::string digits = text.substr(0, text.size() - 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.front() == '0') return std::nullopt;
  const char unit = text.back();
  if (unit != 'h' && unit != 'd') return std::nullopt;
  // std::stoll cannot throw here: digits is non-empty, all decimal, and at most four characters
  // long.
  const std::int64_t seconds = std::stoll(digits) * (unit == 'h' ? kHour : 24 * kHour);
  if (seconds > history::kKeptSeconds) return std::nullopt;
  return seconds;
}

// Only segment records are tabulated; traces and rated runs are just counted in a closing line,
// which appears even when no segment was kept.
std::string HistoryTable(const KeptHistory& kept, std::int64_t since) {
  std::ostringstream text;
  if (kept.segments.empty()) {
    text << "no segment test since " << LocalMinute(since) << "\n";
  } else {
    // Each column is left-aligned and padded to a fixed width, and confidence is left unpadded at
    // the end. A longer value is not cut; it pushes the later columns right.
    auto row = [&text](const std::string& time, const std::string& campus, const std::string& carrier,
                       const std::string& destination, const std::string& blame, const std::string& confidence) {
      text << std::left << std::setw(18) << time << std::setw(14) << campus << std::setw(14) << carrier
           << std::setw(14) << destination << std::setw(13) << blame << confidence << "\n";
    };
    row("time", "campus", "carrier", "destination", "blame", "confidence");
    for (const history::SegmentRecord& r : kept.segments) {
      row(LocalMinute(r.time), PointText(r.campus), PointText(r.carrier), PointText(r.destination), r.blame,
          r.confidence);
    }
  }
  if (!kept.traces.empty() || !kept.runs.empty()) {
    text << "also since then: " << Plural(kept.traces.size(), "trace", "traces") << ", "
         << Plural(kept.runs.size(), "rated run", "rated runs") << " (--json lists them)\n";
  }
  return text.str();
}

// Writes every kind of record with all its figures. A negative wifi_signal or hop delay becomes
// null rather than being printed as a number.
std::string HistoryJson(const KeptHistory& kept) {
  json segments = json::array();
  for (const history::SegmentRecord& r : kept.segments) {
    segments.push_back({{"time", r.time},
                        {"campus", PointJson(r.campus)},
                        {"carrier", PointJson(r.carrier)},
                        {"destination", PointJson(r.destination)},
                        {"blame", r.blame},
                        {"confidence", r.confidence},
                        {"host_score", r.host_score},
                        {"wifi_signal", r.wifi_signal >= 0 ? json(r.wifi_signal) : json(nullptr)},
                        {"cpu_load", r.cpu_load}});
  }
  // Each trace carries its hops as a nested array of ttl, address and delay.
  json traces = json::array();
  for (const history::TraceRecord& r : kept.traces) {
    json hops = json::array();
    for (const history::TraceHop& hop : r.hops) {
      hops.push_back({{"ttl", hop.ttl},
                      {"address", hop.address},
                      {"delay_ms", hop.delay_ms >= 0 ? json(hop.delay_ms) : json(nullptr)}});
    }
    traces.push_back({{"time", r.time}, {"target", r.target}, {"hops", hops}});
  }
  // Each rated run carries its per-group scores as a nested array.
  json runs = json::array();
  for (const history::RunRecord& r : kept.runs) {
    json groups = json::array();
    for (const history::GroupScore& group : r.groups) {
      groups.push_back({{"gid", group.gid}, {"name", group.name}, {"score", group.score}});
    }
    runs.push_back({{"time", r.time}, {"test_id", r.test_id}, {"type", r.type}, {"overall", r.overall}, {"groups", groups}});
  }
  // Names in the store are bytes a task list once carried: repaired, never fatal.
  return json{{"segments", segments}, {"traces", traces}, {"runs", runs}}.dump(-1, ' ', false,
                                                                               json::error_handler_t::replace) +
         "\n";
}

}  // namespace netprobe

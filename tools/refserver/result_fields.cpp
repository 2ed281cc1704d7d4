/*
 * Splits result text into key=value pairs kept in a sorted map, so Text and Number look keys up
 * exactly and a missing key reads as empty.
 */
#include "refserver/result_fields.h"

#include <charconv>

namespace refserver {

ResultFields ResultFields::Parse(std::string_view text) {
  ResultFields fields;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Dropping the CR lets CR LF files parse like LF ones; a line such as "=x" is skipped, since
    // its key would be empty.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    fields.values_.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
  }
  return fields;
}

std::string ResultFields::Text(const std::string& key) const {
  auto found = values_.find(key);
  return found == values_.end() ? std::string() : found->second;
}

std::optional<double> ResultFields::Number(const std::string& key) const {
  const std::string text = Text(key);
  // "-1" and "1e3" fail this filter; "1.2.3" passes it, but from_chars stops after "1.2", so the
  // end check below rejects it.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace refserver

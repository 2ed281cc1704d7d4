#pragma once
// Request targets: the path and the values of the query. The client puts values in as they
// are; other tools escape them, so "%XX" and "+" are decoded, which leaves the client's own
// values (uids, test ids, addresses) unchanged.

#include <optional>
#include <string>
#include <string_view>

namespace refserver {

struct Target {
  std::string path;
  std::string query;  // after "?", raw
};

Target SplitTarget(std::string_view target);

// The first value of `name`, decoded; empty when the query does not name it.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name);

std::string PercentDecode(std::string_view text);

}  // namespace refserver

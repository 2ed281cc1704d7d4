#pragma once
// The admin endpoint's secret. Loopback alone lets every local user in, and the endpoint
// pushes commands to clients and shows every stored hardware address and result, so each
// request carries the token in the X-Admin-Token header. The token lies in a file only its
// owner can read: made anew at every start beside the database, or given by the operator.

#include <string>
#include <string_view>

namespace refserver {

inline constexpr const char* kAdminTokenHeader = "X-Admin-Token";
inline constexpr std::size_t kMinAdminToken = 16;

// "DATABASE.admin-token".
std::string AdminTokenFileFor(const std::string& database);

// 32 random bytes as 64 hex digits.
std::string NewAdminToken();

// Replaces `file` with `token` and a line feed, readable by its owner alone (0600); what went
// wrong, or empty.
std::string WriteAdminToken(const std::string& file, const std::string& token);

struct AdminTokenRead {
  std::string token;  // without the trailing line feed
  std::string error;  // empty when read
};

// The token an operator keeps: refused when group or others may read the file, or when it
// holds fewer than kMinAdminToken characters.
AdminTokenRead ReadAdminToken(const std::string& file);

// Compares in time that does not depend on where they differ.
bool SameToken(std::string_view given, std::string_view expected);

}  // namespace refserver

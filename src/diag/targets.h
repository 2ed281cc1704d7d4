#pragma once
// Turning what the user or the deployment names into probe targets.

#include <cstdint>
#include <optional>
#include <string>

namespace diag {

// A text of digits and dots must be a valid dotted address, else "ipaddress error\n" goes to
// standard output; any other text is looked up by name. Network byte order.
std::optional<std::uint32_t> ResolveTraceTarget(const std::string& text);

// The host part of a URL-like text, looked up by name (dotted addresses pass through);
// 0 when nothing is found. Network byte order.
std::uint32_t ResolveEchoTarget(const std::string& text);

// 10/8, 172.16/12 and 192.168/16; `address` in host byte order.
bool IsPrivateAddress(std::uint32_t address);

// Dotted text of an address in network byte order.
std::string DottedAddress(std::uint32_t address);

}  // namespace diag

#pragma once
// Turning what the user or the deployment names into probe targets.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace diag {

// A text of digits and dots must be a valid dotted address other than 255.255.255.255 (the
// "no address" value of the classic address reader), else "ipaddress error\n" goes to `debug`
// when it is not null; any other text is looked up by name. Network byte order.
std::optional<std::uint32_t> ResolveTraceTarget(const std::string& text, std::FILE* debug = stdout);

// The host part of a URL-like text, looked up by name (dotted addresses pass through);
// 0 when nothing is found or it is 255.255.255.255, which no probe can reach. Network byte order.
std::uint32_t ResolveEchoTarget(const std::string& text);

// 10/8, 172.16/12 and 192.168/16; `address` in host byte order.
bool IsPrivateAddress(std::uint32_t address);

// Dotted text of an address in network byte order.
std::string DottedAddress(std::uint32_t address);

}  // namespace diag

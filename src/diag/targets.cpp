/*
 * Turns text into IPv4 addresses in network byte order and back, and tests for private ranges.
 * Text of only digits and dots must parse as an address; any other text goes to getaddrinfo.
 * ResolveEchoTarget first takes the host out of URL-like text and turns every failure into 0.
 */
#include "diag/targets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdio>

#include "util/url.h"

namespace diag {
namespace {

std::optional<std::uint32_t> LookUp(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // An empty host fails without asking the resolver; only the first IPv4 result is used.
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  std::uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return address;
}

}  // namespace

std::optional<std::uint32_t> ResolveTraceTarget(const std::string& text, std::FILE* debug) {
  if (!text.empty() && text.find_first_not_of("0123456789.") == std::string::npos) {
    in_addr address{};
    // INADDR_NONE is all ones, the same in either byte order, so comparing it with the
    // network-order value works.
    if (inet_pton(AF_INET, text.c_str(), &address) != 1 || address.s_addr == INADDR_NONE) {
      if (debug) std::fputs("ipaddress error\n", debug);
      return std::nullopt;
    }
    return address.s_addr;
  }
  return LookUp(text);
}

std::uint32_t ResolveEchoTarget(const std::string& text) {
  // Digits and dots are an address or nothing, never a name to ask the resolver about.
  const std::string host = util::ParseUrl(text).host;
  const std::uint32_t address = ResolveTraceTarget(host, nullptr).value_or(0);
  // A name that resolves to all ones also becomes 0 here.
  return address == INADDR_NONE ? 0 : address;
}

bool IsPrivateAddress(std::uint32_t a) {
  // Inclusive ranges in host byte order.
  return (a >= 0x0A000000 && a <= 0x0AFFFFFF) || (a >= 0xAC100000 && a <= 0xAC1FFFFF) ||
         (a >= 0xC0A80000 && a <= 0xC0A8FFFF);
}

std::string DottedAddress(std::uint32_t address) {
  in_addr value{address};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

}  // namespace diag

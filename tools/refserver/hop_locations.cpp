/*
 * Splits the client's list on "|" or "," and answers each nonempty piece in order: the campus text
 * if IsPrivate accepts it, otherwise the unknown text.
 */
#include "refserver/hop_locations.h"

#include <arpa/inet.h>

namespace refserver {
namespace {

bool IsPrivate(const std::string& text) {
  in_addr address{};
  // Text that inet_pton rejects for IPv4, such as an IPv6 address, counts as not private.
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  const std::uint32_t host = ntohl(address.s_addr);
  return (host >> 24) == 10 || (host >> 20) == 0xAC1 || (host >> 16) == 0xC0A8;
}

}  // namespace

std::string HopLocations(std::string_view addresses) {
  std::string answer;
  while (!addresses.empty()) {
    const std::size_t end = addresses.find_first_of("|,");
    const std::string piece(addresses.substr(0, end));
    addresses = end == std::string_view::npos ? std::string_view() : addresses.substr(end + 1);
    if (piece.empty()) continue;
    answer += IsPrivate(piece) ? "校园网|" : "未知|";
  }
  return answer;
}

}  // namespace refserver

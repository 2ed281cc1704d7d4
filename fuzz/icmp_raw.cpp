// What a raw ICMP socket hands the client: any packet on the wire, IP header first. The first
// two bytes of the input are our identifier.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "diag/icmp_echo.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto identifier = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  // A copy of its own size, so that a read past the packet's end is caught.
  const std::vector<std::uint8_t> packet(data + 2, data + size);
  if (const auto answer = diag::ParseRawAnswer(packet.data(), packet.size(), identifier)) {
    FUZZ_CHECK(packet.size() >= 28);  // an IP header and an ICMP header at the least
  }
  if (const auto reply = diag::ParseDatagramReply(packet.data(), packet.size(), 0x0100007f)) {
    FUZZ_CHECK(reply->responder == 0x0100007f && reply->status == diag::kStatusSuccess);
  }
  return 0;
}

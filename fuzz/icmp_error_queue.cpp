// What an ICMP datagram socket's error queue hands the client: our own request back, with the
// ancillary data that says what became of it. The first two bytes of the input are the
// request's length; the request follows, then the ancillary data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "diag/icmp_echo.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t request_size = std::min<std::size_t>(data[0] << 8 | data[1], size - 2);
  const std::size_t control_size = size - 2 - request_size;
  // Copies of their own sizes, so that a read past either end is caught; the ancillary data
  // aligned as the kernel aligns it.
  const auto request = std::make_unique<std::uint8_t[]>(request_size);
  if (request_size > 0) std::memcpy(request.get(), data + 2, request_size);
  const auto control = std::make_unique<std::uint8_t[]>(control_size);
  if (control_size > 0) std::memcpy(control.get(), data + 2 + request_size, control_size);

  if (const auto answer = diag::ParseQueuedError(request.get(), request_size, control.get(), control_size)) {
    FUZZ_CHECK(request_size >= 8 && request[0] == 8);  // only our own echo requests come back
    FUZZ_CHECK(answer->status != diag::kStatusSuccess);
  }
  return 0;
}

#pragma once
// One echo request and what came of it: the seam under echo series and hop workers. The product
// sends through an EchoContext (icmp_echo.h); tests script the answers.
//
// Addresses are IPv4 in network byte order. Statuses use the numbers the client has always
// reported: 0 success, 11010 timed out, 11013/11014 time-to-live expired, 11002-11005
// destination unreachable, 11018 bad destination, 11050 general failure.

#include <chrono>
#include <cstdint>

namespace diag {

inline constexpr std::int32_t kStatusSuccess = 0;
inline constexpr std::int32_t kStatusDestinationNetUnreachable = 11002;
inline constexpr std::int32_t kStatusTimedOut = 11010;
inline constexpr std::int32_t kStatusTtlExpiredTransit = 11013;
inline constexpr std::int32_t kStatusTtlExpiredReassembly = 11014;
inline constexpr std::int32_t kStatusBadDestination = 11018;
inline constexpr std::int32_t kStatusGeneralFailure = 11050;

inline constexpr std::chrono::milliseconds kEchoTimeout{1000};

// Answered covers echo replies and expired time-to-live; Lost is a time-out; Failed is any
// other end (unreachable, refused), which stops a series or hop worker at once.
enum class EchoOutcome { kAnswered, kLost, kFailed };

struct EchoResult {
  EchoOutcome outcome = EchoOutcome::kFailed;
  std::int32_t status = kStatusGeneralFailure;
  std::uint32_t responder = 0;  // network byte order
  std::uint32_t round_trip_ms = 0;
  // The same round trip to the microsecond (the kernel's receive stamp against the send time),
  // for those who compare with other tools; round_trip_ms stays the whole-millisecond figure.
  std::uint32_t round_trip_us = 0;
};

class EchoProbe {
 public:
  virtual ~EchoProbe() = default;
  // One request with this time-to-live; blocks until its answer or the time-out. Safe to call
  // from many threads at once.
  virtual EchoResult SendEcho(std::uint32_t destination, int ttl, std::chrono::milliseconds timeout = kEchoTimeout) = 0;
};

}  // namespace diag

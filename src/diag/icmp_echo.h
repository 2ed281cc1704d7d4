#pragma once
// ICMP echo, the only probe of the self-service diagnostics. An EchoContext owns one ICMP
// socket and a receiver thread; any number of threads send through it at once, and every echo
// reply or time-exceeded error is handed to the request it answers (matched by identifier and
// sequence number), so concurrent hop workers and echo series never take each other's answers.
//
// A raw socket is used where the process may open one (it sees the whole reply); otherwise an
// ICMP datagram socket, whose time-exceeded errors arrive on the error queue (IP_RECVERR).
// Round-trip times come from the kernel's receive timestamps.
//
// Addresses are IPv4 in network byte order. Statuses use the numbers the client has always
// reported: 0 success, 11010 timed out, 11013/11014 time-to-live expired, 11002-11005
// destination unreachable, 11018 bad destination, 11050 general failure.

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace diag {

inline constexpr std::int32_t kStatusSuccess = 0;
inline constexpr std::int32_t kStatusDestinationNetUnreachable = 11002;
inline constexpr std::int32_t kStatusTimedOut = 11010;
inline constexpr std::int32_t kStatusTtlExpiredTransit = 11013;
inline constexpr std::int32_t kStatusTtlExpiredReassembly = 11014;
inline constexpr std::int32_t kStatusBadDestination = 11018;
inline constexpr std::int32_t kStatusGeneralFailure = 11050;

inline constexpr char kEchoPayload[] = "abcdefghijklmnopqrstuvwabcdefghi";  // 32 bytes are sent
inline constexpr std::chrono::milliseconds kEchoTimeout{1000};

enum class EchoOutcome { kAnswered, kLost, kFailed };

struct EchoResult {
  EchoOutcome outcome = EchoOutcome::kFailed;
  std::int32_t status = kStatusGeneralFailure;
  std::uint32_t responder = 0;  // network byte order
  std::uint32_t round_trip_ms = 0;
};

// What came back for one request, as read off the wire.
struct IcmpAnswer {
  std::uint16_t sequence = 0;
  std::int32_t status = kStatusSuccess;
  std::uint32_t responder = 0;  // network byte order
};

// The Internet checksum of an ICMP message (its checksum field zeroed), host byte order.
std::uint16_t IcmpChecksum(const std::uint8_t* data, std::size_t size);
// The echo request as sent: type 8, checksum, identifier, sequence, the 32-byte payload.
std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence);
// A packet read from a raw socket (IP header first): an echo reply, or a time-exceeded or
// unreachable error quoting one of our requests. Empty when it is not an answer to `identifier`.
std::optional<IcmpAnswer> ParseRawAnswer(const std::uint8_t* data, std::size_t size, std::uint16_t identifier);
// The status an ICMP error of this type and code stands for.
std::int32_t StatusOfIcmpError(int type, int code);

class EchoContext {
 public:
  enum class Mode { kAny, kRaw, kDatagram };

  // Null when no ICMP socket of the asked kind can be opened (the reason in `why`).
  static std::shared_ptr<EchoContext> Open(Mode mode = Mode::kAny, std::string* why = nullptr);
  ~EchoContext();
  EchoContext(const EchoContext&) = delete;
  EchoContext& operator=(const EchoContext&) = delete;

  // One request with this time-to-live; blocks until its answer or the time-out.
  EchoResult SendEcho(std::uint32_t destination, int ttl, std::chrono::milliseconds timeout = kEchoTimeout);

  bool raw() const { return raw_; }

 private:
  EchoContext(int fd, bool raw, int wake_fd);
  bool Send(const ::msghdr& message);
  void Receive();
  void ReceiveOne(bool error_queue);
  void Deliver(const IcmpAnswer& answer, std::int64_t received_ns);

  struct Pending {
    std::int64_t sent_ns = 0;
    std::optional<EchoResult> result;
  };

  const int fd_;
  const bool raw_;
  const int wake_fd_;
  std::uint16_t identifier_ = 0;  // ours on a raw socket; the kernel's on a datagram socket
  std::mutex lock_;
  std::condition_variable answered_;
  std::map<std::uint16_t, Pending> pending_;  // by sequence number
  std::uint16_t next_sequence_ = 0;
  std::thread receiver_;
};

}  // namespace diag

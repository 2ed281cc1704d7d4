#pragma once
// ICMP echo, the only probe of the self-service diagnostics. An EchoContext owns one ICMP
// socket and a receiver thread; any number of threads send through it at once, and every echo
// reply or time-exceeded error is handed to the request it answers (matched by identifier and
// sequence number), so concurrent hop workers and echo series never take each other's answers.
//
// A raw socket is used where the process may open one (it sees the whole reply); otherwise an
// ICMP datagram socket, whose time-exceeded errors arrive on the error queue (IP_RECVERR).
// Round-trip times come from the kernel's receive timestamps. Requests carry no don't-fragment
// flag, and the socket is close-on-exec. Once it is open, a program that got the capability for
// a raw socket from its file gives up every capability (util::DropFileCapabilities), so a
// process opens one context and shares it.

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diag/echo_probe.h"

namespace diag {

inline constexpr char kEchoPayload[] = "abcdefghijklmnopqrstuvwabcdefghi";  // 32 bytes are sent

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
// An echo reply read from a datagram socket (ICMP message only; the kernel has already matched
// the identifier). Empty for anything else or a message too short to hold a sequence number.
std::optional<IcmpAnswer> ParseDatagramReply(const std::uint8_t* data, std::size_t size, std::uint32_t from);
// What a datagram socket's error queue holds: `data` is our own request, `control` the ancillary
// data read with it, whose IP_RECVERR record says what became of it. Empty when it is not our
// request or carries no complete error record.
std::optional<IcmpAnswer> ParseQueuedError(const std::uint8_t* data, std::size_t size, const void* control,
                                           std::size_t control_size);
// The status an ICMP error of this type and code stands for.
std::int32_t StatusOfIcmpError(int type, int code);

class EchoContext : public EchoProbe {
 public:
  enum class Mode { kAny, kRaw, kDatagram };
  // Starts the receiver thread; throws std::system_error when it cannot. Tests replace it.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  // Null when no ICMP socket of the asked kind can be opened or its receiver cannot start (the
  // reason in `why`); nothing stays open then.
  static std::shared_ptr<EchoContext> Open(Mode mode = Mode::kAny, std::string* why = nullptr,
                                           const ThreadStarter& start_thread = {});
  ~EchoContext() override;
  EchoContext(const EchoContext&) = delete;
  EchoContext& operator=(const EchoContext&) = delete;

  EchoResult SendEcho(std::uint32_t destination, int ttl, std::chrono::milliseconds timeout = kEchoTimeout) override;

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

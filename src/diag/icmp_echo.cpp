/*
 * Sends ICMP echo requests and matches each answer to the request that waits for it. Open makes
 * one socket, raw where possible and datagram otherwise, plus an eventfd and a receiver thread.
 * SendEcho records a pending entry under the lock, sends, and waits on the condition variable. The
 * receiver polls the socket, parses each packet the way its socket kind delivers it, and Deliver
 * fills the matching entry by sequence number and wakes the waiters. The destructor wakes the
 * receiver through the eventfd and joins it before closing either descriptor.
 */
#include "diag/icmp_echo.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <random>
#include <system_error>

#include "util/capabilities.h"

namespace diag {
namespace {

// The payload is the first 32 bytes of kEchoPayload, placed after the 8-byte ICMP header.
constexpr std::size_t kPayloadSize = 32;
constexpr std::size_t kIcmpHeader = 8;
constexpr int kEchoReply = 0;
constexpr int kUnreachable = 3;
constexpr int kEchoRequest = 8;
constexpr int kTimeExceeded = 11;

// Reads a big-endian (network order) 16-bit field.
std::uint16_t Read16(const std::uint8_t* data) { return static_cast<std::uint16_t>(data[0] << 8 | data[1]); }

// Send times use the realtime clock because SO_TIMESTAMPNS stamps count on the same clock, so the
// two subtract meaningfully.
std::int64_t RealtimeNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The kernel's receive time of the message, or now when it gave none.
std::int64_t ReceiveTime(msghdr& message) {
  // Walks every control record, since the timestamp need not be the first one.
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
      return std::int64_t{stamp.tv_sec} * 1000000000 + stamp.tv_nsec;
    }
  }
  return RealtimeNs();
}

// One datagram with its address and room for ancillary data, as sendmsg and recvmsg take it.
msghdr Message(sockaddr_in& address, iovec& data, char* control, std::size_t control_size) {
  msghdr message{};
  message.msg_name = &address;
  message.msg_namelen = sizeof address;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = control_size;
  return message;
}

// A failure carries no responder and zero times.
EchoResult Failed(std::int32_t status) { return EchoResult{EchoOutcome::kFailed, status, 0, 0}; }

std::int32_t StatusOfSendError(int error) {
  switch (error) {
    case ENETUNREACH: return kStatusDestinationNetUnreachable;
    // EHOSTUNREACH maps to the status one past net unreachable, the same status ICMP unreachable
    // code 1 gets in StatusOfIcmpError.
    case EHOSTUNREACH: return kStatusDestinationNetUnreachable + 1;
    default: return kStatusGeneralFailure;
  }
}

}  // namespace

// Sums big-endian 16-bit words, pads an odd last byte with a zero low byte, then folds the carries
// back in. Example: 0x1A0002 folds to 0x0002 + 0x1A = 0x001C, and its complement is 0xFFE3.
std::uint16_t IcmpChecksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence) {
  // The vector starts zeroed, so the checksum field is zero while the sum is taken, as the
  // checksum requires.
  std::vector<std::uint8_t> packet(kIcmpHeader + kPayloadSize, 0);
  packet[0] = kEchoRequest;
  packet[4] = static_cast<std::uint8_t>(identifier >> 8);
  packet[5] = static_cast<std::uint8_t>(identifier);
  packet[6] = static_cast<std::uint8_t>(sequence >> 8);
  packet[7] = static_cast<std::uint8_t>(sequence);
  std::memcpy(packet.data() + kIcmpHeader, kEchoPayload, kPayloadSize);
  std::uint16_t sum = IcmpChecksum(packet.data(), packet.size());
  packet[2] = static_cast<std::uint8_t>(sum >> 8);
  packet[3] = static_cast<std::uint8_t>(sum);
  return packet;
}

std::int32_t StatusOfIcmpError(int type, int code) {
  // Time-exceeded code 1 means reassembly and every other code means transit. Unreachable codes 0
  // to 3 map to consecutive statuses: code 3 gives net unreachable + 3.
  if (type == kTimeExceeded) return code == 1 ? kStatusTtlExpiredReassembly : kStatusTtlExpiredTransit;
  if (type == kUnreachable && code >= 0 && code <= 3) return kStatusDestinationNetUnreachable + code;
  if (type == kUnreachable) return kStatusDestinationNetUnreachable + 1;  // host unreachable, by any other name
  return kStatusGeneralFailure;
}

std::optional<IcmpAnswer> ParseRawAnswer(const std::uint8_t* data, std::size_t size, std::uint16_t identifier) {
  if (size < 20) return std::nullopt;
  // The low nibble is the header length in 32-bit words, so 5 gives 20 bytes, which is the least
  // accepted.
  const std::size_t ip_header = static_cast<std::size_t>(data[0] & 0x0F) * 4;
  if ((data[0] >> 4) != 4 || ip_header < 20 || size < ip_header + kIcmpHeader) return std::nullopt;
  std::uint32_t source;
  // The source address is copied unchanged, so it stays in network byte order.
  std::memcpy(&source, data + 12, 4);
  const std::uint8_t* icmp = data + ip_header;
  const int type = icmp[0];
  if (type == kEchoReply) {
    if (Read16(icmp + 4) != identifier) return std::nullopt;
    return IcmpAnswer{Read16(icmp + 6), kStatusSuccess, source};
  }
  if (type != kTimeExceeded && type != kUnreachable) return std::nullopt;
  // The error quotes our request: its IP header and the first 8 bytes of its ICMP message.
  const std::uint8_t* quoted = icmp + kIcmpHeader;
  // Counts the bytes after the outer ICMP header, which must hold the quoted IP header and 8 bytes
  // of our request.
  std::size_t left = size - ip_header - kIcmpHeader;
  if (left < 20) return std::nullopt;
  const std::size_t quoted_header = static_cast<std::size_t>(quoted[0] & 0x0F) * 4;
  // Byte 9 of the quoted IP header is its protocol, and only ICMP quotes can hold our echo
  // request.
  if (quoted_header < 20 || left < quoted_header + kIcmpHeader || quoted[9] != IPPROTO_ICMP) return std::nullopt;
  const std::uint8_t* request = quoted + quoted_header;
  if (request[0] != kEchoRequest || Read16(request + 4) != identifier) return std::nullopt;
  // The sequence comes from the quoted request, so the error reaches the request it answers.
  return IcmpAnswer{Read16(request + 6), StatusOfIcmpError(type, icmp[1]), source};
}

std::optional<IcmpAnswer> ParseDatagramReply(const std::uint8_t* data, std::size_t size, std::uint32_t from) {
  if (size < kIcmpHeader || data[0] != kEchoReply) return std::nullopt;
  // The kernel strips the IP header here, so the responder comes from the recvmsg address instead.
  return IcmpAnswer{Read16(data + 6), kStatusSuccess, from};
}

std::optional<IcmpAnswer> ParseQueuedError(const std::uint8_t* data, std::size_t size, const void* control,
                                           std::size_t control_size) {
  if (size < kIcmpHeader || data[0] != kEchoRequest) return std::nullopt;
  // The queued datagram is our own request, so its sequence number names the request the error
  // belongs to.
  const std::uint16_t sequence = Read16(data + 6);
  msghdr message{};
  message.msg_control = const_cast<void*>(control);
  message.msg_controllen = control_size;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_IP || header->cmsg_type != IP_RECVERR) continue;
    // A record is read only as far as its own length says, and that length only as far as
    // the data received goes.
    const auto offset = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(header) -
                                                 static_cast<const unsigned char*>(control));
    // The offset is this record's distance from the start of the control buffer, so a length that
    // reaches past the received bytes is refused.
    if (header->cmsg_len > control_size - offset) return std::nullopt;
    if (header->cmsg_len < CMSG_LEN(sizeof(sock_extended_err))) return std::nullopt;
    sock_extended_err error{};
    std::memcpy(&error, CMSG_DATA(header), sizeof error);
    // A local error (no ICMP answer behind it) still ends this request.
    if (error.ee_origin != SO_EE_ORIGIN_ICMP) return IcmpAnswer{sequence, kStatusGeneralFailure, 0};
    if (header->cmsg_len < CMSG_LEN(sizeof(sock_extended_err) + sizeof(sockaddr_in))) return std::nullopt;
    sockaddr_in offender{};
    std::memcpy(&offender, CMSG_DATA(header) + sizeof error, sizeof offender);
    return IcmpAnswer{sequence, StatusOfIcmpError(error.ee_type, error.ee_code), offender.sin_addr.s_addr};
  }
  return std::nullopt;
}

// kAny tries a raw socket and falls back to a datagram socket, kRaw tries only raw, and kDatagram
// tries only datagram. Every failure path closes whatever this call opened before returning null.
std::shared_ptr<EchoContext> EchoContext::Open(Mode mode, std::string* why, const ThreadStarter& start_thread) {
  int fd = -1;
  bool raw = false;
  if (mode != Mode::kDatagram) {
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = fd >= 0;
  }
  if (fd < 0 && mode != Mode::kRaw) fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    if (why) *why = std::string("no ICMP socket: ") + std::strerror(errno);
    return nullptr;
  }
  // The socket was all the capability was for.
  if (!util::DropFileCapabilities()) {
    if (why) *why = std::string("cannot give up the capability the ICMP socket took: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  // Requests go out with flags 0, as they always have: a router may fragment them.
  int discovery = IP_PMTUDISC_DONT;
  setsockopt(fd, SOL_IP, IP_MTU_DISCOVER, &discovery, sizeof discovery);
  if (raw) {
    // In ICMP_FILTER a set bit drops that type, so the complement lets only echo reply,
    // unreachable and time-exceeded through.
    icmp_filter filter{~((1u << kEchoReply) | (1u << kUnreachable) | (1u << kTimeExceeded))};
    setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  } else {
    // Without IP_RECVERR a datagram socket would not queue ICMP errors, so hop answers would never
    // arrive.
    setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
  }
  // The receiver polls this descriptor beside the socket, so the destructor can stop it while it
  // blocks.
  int wake = eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    if (why) *why = std::string("no event descriptor: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  std::shared_ptr<EchoContext> context;
  try {
    context.reset(new EchoContext(fd, raw, wake));  // from here its destructor closes both
  } catch (const std::exception& error) {
    ::close(fd);
    ::close(wake);
    if (why) *why = std::string("no echo context: ") + error.what();
    return nullptr;
  }
  try {
    // The thread holds a plain pointer, not a shared_ptr, so it does not keep the context alive.
    // The destructor joins it before any member goes away.
    auto receive = [raw_context = context.get()] { raw_context->Receive(); };
    context->receiver_ = start_thread ? start_thread(receive) : std::thread(receive);
  } catch (const std::system_error& error) {
    if (why) *why = std::string("no receiver thread: ") + error.what();
    // Returning drops the only shared_ptr. The destructor then finds receiver_ not joinable and
    // just closes both descriptors.
    return nullptr;
  }
  return context;
}

EchoContext::EchoContext(int fd, bool raw, int wake_fd) : fd_(fd), raw_(raw), wake_fd_(wake_fd) {
  std::random_device random;
  // Random starting values keep separate processes from sharing an identifier or colliding on
  // sequence numbers by default.
  identifier_ = static_cast<std::uint16_t>(random());
  next_sequence_ = static_cast<std::uint16_t>(random());
}

EchoContext::~EchoContext() {
  if (receiver_.joinable()) {
    std::uint64_t one = 1;
    // Makes poll report the eventfd, which ends Receive, and only then is it safe to join and
    // close.
    [[maybe_unused]] ssize_t written = ::write(wake_fd_, &one, sizeof one);
    receiver_.join();
  }
  ::close(fd_);
  ::close(wake_fd_);
}

EchoResult EchoContext::SendEcho(std::uint32_t destination, int ttl, std::chrono::milliseconds timeout) {
  // An address of 0 means the target did not resolve.
  if (destination == 0) return Failed(kStatusBadDestination);  // nothing to send it to
  std::uint16_t sequence;
  {
    // Known before it is sent, so an answer that comes back at once finds its request.
    std::lock_guard<std::mutex> guard(lock_);
    sequence = next_sequence_++;
    while (pending_.contains(sequence)) sequence = next_sequence_++;
    pending_[sequence].sent_ns = RealtimeNs();
  }
  std::vector<std::uint8_t> packet = BuildEchoRequest(identifier_, sequence);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = destination;
  iovec data{packet.data(), packet.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message = Message(to, data, control, sizeof control);
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_IP;
  // The TTL is set per message through an IP_TTL control record, so threads probing different hops
  // share one socket.
  header->cmsg_type = IP_TTL;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &ttl, sizeof ttl);

  const bool sent = Send(message);
  // errno is saved at once, before locking can overwrite it.
  const int error = errno;
  std::unique_lock<std::mutex> lock(lock_);
  if (!sent) {
    pending_.erase(sequence);
    return Failed(StatusOfSendError(error));
  }
  // The predicate guards against spurious wakeups and against an answer that was delivered before
  // the wait began. A time-out leaves result empty.
  answered_.wait_for(lock, timeout, [&] { return pending_.at(sequence).result.has_value(); });
  std::optional<EchoResult> result = pending_.at(sequence).result;
  // The entry is erased on every path, so a late answer finds no entry and Deliver ignores it.
  pending_.erase(sequence);
  if (!result) return EchoResult{EchoOutcome::kLost, kStatusTimedOut, 0, 0};
  return *result;
}

bool EchoContext::Send(const msghdr& message) {
  // A datagram socket also reports, once, the error of an earlier probe's ICMP answer (a hop's
  // time-exceeded) on whatever call comes next; that error is not this request's, so try again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // At most four tries. A raw socket, or any other errno, fails at once.
    if (::sendmsg(fd_, &message, MSG_NOSIGNAL) >= 0) return true;
    if (raw_ || (errno != EHOSTUNREACH && errno != ENETUNREACH && errno != EPROTO)) return false;
  }
  return false;
}

void EchoContext::Deliver(const IcmpAnswer& answer, std::int64_t received_ns) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = pending_.find(answer.sequence);
  // Only the first answer for a sequence counts. Unknown sequences, such as one that timed out or
  // belongs to another request, are dropped.
  if (found == pending_.end() || found->second.result) return;
  // A hop's time-exceeded counts as an answer because the hop replied. Unreachable and other
  // errors end the request as failed.
  const bool answered = answer.status == kStatusSuccess || answer.status == kStatusTtlExpiredTransit ||
                        answer.status == kStatusTtlExpiredReassembly;
  std::int64_t elapsed = received_ns - found->second.sent_ns;
  // Clamped to zero in case the realtime clock stepped back between send and receive.
  if (elapsed < 0) elapsed = 0;
  found->second.result = EchoResult{answered ? EchoOutcome::kAnswered : EchoOutcome::kFailed, answer.status,
                                    answer.responder, static_cast<std::uint32_t>(elapsed / 1000000),
                                    static_cast<std::uint32_t>(elapsed / 1000)};
  answered_.notify_all();
}

void EchoContext::Receive() {
  pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    // Blocks with no time limit. EINTR retries, and any other poll error ends the thread.
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake descriptor is checked first, so shutdown wins even when packets are still waiting.
    if (watched[1].revents) return;
    // Queued errors are read before ordinary data, because POLLERR stays raised until the error
    // queue is drained.
    if (watched[0].revents & POLLERR) ReceiveOne(true);
    if (watched[0].revents & POLLIN) ReceiveOne(false);
  }
}

void EchoContext::ReceiveOne(bool error_queue) {
  // Datagrams longer than 1500 bytes are cut to fit. MSG_DONTWAIT below keeps a spurious wakeup
  // from blocking the receiver.
  std::uint8_t buffer[1500];
  sockaddr_in from{};
  alignas(cmsghdr) char control[512];
  iovec data{buffer, sizeof buffer};
  msghdr message = Message(from, data, control, sizeof control);
  ssize_t size = ::recvmsg(fd_, &message, MSG_DONTWAIT | (error_queue ? MSG_ERRQUEUE : 0));
  if (size < 0 && error_queue && errno == EAGAIN) {
    // Only the pending socket error is left; reading it clears it, or poll would never rest.
    int pending = 0;
    socklen_t length = sizeof pending;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &length);
  }
  // An empty or failed read carries nothing to deliver.
  if (size <= 0) return;
  const std::int64_t received_ns = ReceiveTime(message);

  std::optional<IcmpAnswer> answer;
  const auto size_read = static_cast<std::size_t>(size);
  // The socket kind decides the parser: raw packets include the IP header, while datagram sockets
  // split replies and queued errors.
  if (raw_) {
    answer = ParseRawAnswer(buffer, size_read, identifier_);
  } else if (error_queue) {
    answer = ParseQueuedError(buffer, size_read, message.msg_control, message.msg_controllen);
  } else {
    answer = ParseDatagramReply(buffer, size_read, from.sin_addr.s_addr);
  }
  if (answer) Deliver(*answer, received_ns);
}

}  // namespace diag

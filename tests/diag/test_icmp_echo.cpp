/*
 * Checks the ICMP echo codec against hand-built packets: BuildEchoRequest's 40-byte request and
 * its checksum, ParseRawAnswer on raw-socket input that still carries the IPv4 header,
 * ParseQueuedError on a sent request paired with the error queue's ancillary data, and
 * ParseDatagramReply on bare ICMP with the sender given apart. Each parser returns an empty
 * optional when the bytes are too short, are not an answer it accepts, or the ancillary records
 * lack a whole error and sender; otherwise it yields sequence, status and responder. The Ancillary
 * builder lays out records as recvmsg hands them over, with lengths that can be made to lie.
 */
#include "diag/icmp_echo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/errqueue.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "diag/targets.h"

namespace diag {
namespace {

TEST(EchoPacket, RequestAndAnswersOnTheWire) {
  std::vector<std::uint8_t> request = BuildEchoRequest(0x1234, 0xABCD);
  // An 8-byte ICMP header followed by a 32-byte payload that runs the alphabet up to w and wraps
  // back to a.
  ASSERT_EQ(request.size(), 40u);
  // Type 8 is echo request; bytes 4–5 hold the identifier and 6–7 the sequence, high byte first,
  // so 0x12 is the identifier's high byte and 0xCD the sequence's low byte.
  EXPECT_EQ(request[0], 8);
  EXPECT_EQ(request[4], 0x12);
  EXPECT_EQ(request[7], 0xCD);
  EXPECT_EQ(std::string(request.begin() + 8, request.end()), "abcdefghijklmnopqrstuvwabcdefghi");
  std::uint32_t sum = 0;  // a correct checksum makes the whole message sum to 0xFFFF
  // Adds the message as big-endian 16-bit words, 20 of them for 40 bytes with no odd byte left;
  // the carries are then folded back in so the one's-complement sum fits 16 bits.
  for (std::size_t i = 0; i < request.size(); i += 2) sum += request[i] << 8 | request[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  EXPECT_EQ(sum, 0xFFFFu);

  // An echo reply from 203.0.113.2, then a time-exceeded from 10.1.0.1 quoting the request.
  std::vector<std::uint8_t> reply = {0x45, 0, 0, 60, 0, 0, 0, 0, 64, 1, 0, 0, 203, 0, 113, 2, 10, 1, 0, 2};
  // The 20-byte IPv4 header above (0x45: version 4, five 32-bit words) is followed by the request
  // itself, so the ICMP message starts at byte 20.
  reply.insert(reply.end(), request.begin(), request.end());
  // Only the type changes; identifier and sequence stay those of the request, and the parser's
  // match rests on them.
  reply[20] = 0;  // echo reply
  // The third argument is the identifier to accept; the 0x1235 call below shows an answer carrying
  // another identifier is dropped.
  auto answer = ParseRawAnswer(reply.data(), reply.size(), 0x1234);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->sequence, 0xABCD);
  EXPECT_EQ(answer->status, kStatusSuccess);
  // The responder is the outer header's source address, bytes 12–15.
  EXPECT_EQ(DottedAddress(answer->responder), "203.0.113.2");
  EXPECT_FALSE(ParseRawAnswer(reply.data(), reply.size(), 0x1235).has_value());  // someone else's

  // Outer IPv4 header from the router, an 8-byte time-exceeded message (type 11, code 0), then the
  // quoted IPv4 header of the expired request (TTL 1) and the request's first 8 bytes, 56 bytes in
  // all; identifier and sequence come from the quoted ICMP header.
  std::vector<std::uint8_t> expired = {0x45, 0, 0, 96, 0, 0, 0, 0, 64, 1, 0, 0, 10, 1, 0, 1, 10, 1, 0, 2,
                                       11, 0, 0, 0, 0, 0, 0, 0,
                                       0x45, 0, 0, 60, 0, 0, 0, 0, 1, 1, 0, 0, 10, 1, 0, 2, 203, 0, 113, 2};
  expired.insert(expired.end(), request.begin(), request.begin() + 8);
  answer = ParseRawAnswer(expired.data(), expired.size(), 0x1234);
  ASSERT_TRUE(answer.has_value());
  // Code 0 of type 11 maps to expiry in transit, and the responder is the router, not the
  // destination.
  EXPECT_EQ(answer->status, kStatusTtlExpiredTransit);
  EXPECT_EQ(DottedAddress(answer->responder), "10.1.0.1");
  // 40 bytes end 12 bytes into the quoted IPv4 header, before the quoted ICMP header, so nothing
  // can be matched.
  EXPECT_FALSE(ParseRawAnswer(expired.data(), 40, 0x1234).has_value());  // cut short

  // Type 11 code 1 is fragment reassembly time exceeded; for type 3, codes 1 and 13 give the same
  // status.
  EXPECT_EQ(StatusOfIcmpError(11, 1), kStatusTtlExpiredReassembly);
  EXPECT_EQ(StatusOfIcmpError(3, 1), 11003);
  EXPECT_EQ(StatusOfIcmpError(3, 13), 11003);
}

// Ancillary data as recvmsg hands it over: records one after the other, each aligned.
class Ancillary {
 public:
  // Appends one record at the current end: cmsg_len is built from `declared` while `size` bytes
  // are copied, so a record can claim less than it holds, and the end advances by the aligned
  // length of the real payload.
  Ancillary& Add(int level, int type, const void* data, std::size_t size, std::size_t declared) {
    auto* header = reinterpret_cast<cmsghdr*>(bytes_ + size_);
    header->cmsg_level = level;
    header->cmsg_type = type;
    header->cmsg_len = CMSG_LEN(declared);
    std::memcpy(CMSG_DATA(header), data, size);
    size_ += CMSG_SPACE(size);
    return *this;
  }
  // A nanosecond receive-time record, put ahead of the error record in one case to check that the
  // parser steps over records of other types.
  Ancillary& Timestamp() {
    timespec stamp{12, 34};
    return Add(SOL_SOCKET, SCM_TIMESTAMPNS, &stamp, sizeof stamp, sizeof stamp);
  }
  // The error record with the ICMP answer's sender behind it; `declared` cuts it short.
  Ancillary& Error(std::uint8_t origin, std::uint8_t type, std::uint8_t code, const char* offender,
                   std::size_t declared = sizeof(sock_extended_err) + sizeof(sockaddr_in)) {
    // The sender's address sits right after the extended error, where SO_EE_OFFENDER looks for it.
    struct {
      sock_extended_err error;
      sockaddr_in offender;
    } record{};
    record.error.ee_errno = origin == SO_EE_ORIGIN_ICMP ? EHOSTUNREACH : EMSGSIZE;
    record.error.ee_origin = origin;
    record.error.ee_type = type;
    record.error.ee_code = code;
    record.offender.sin_family = AF_INET;
    inet_pton(AF_INET, offender, &record.offender.sin_addr);
    // SOL_IP with IP_RECVERR is the level and type of an IPv4 error-queue record.
    return Add(SOL_IP, IP_RECVERR, &record, sizeof record, declared);
  }
  // Only the first `size` bytes arrived, whatever the records say of themselves.
  Ancillary& CutTo(std::size_t size) {
    // Only the total shrinks; cmsg_len stays as written, so the last record claims bytes past the
    // end.
    size_ = size;
    return *this;
  }
  const void* data() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  // Aligned for cmsghdr so the first header can be written in place; zero-filled so padding bytes
  // are defined.
  alignas(cmsghdr) unsigned char bytes_[512] = {};
  std::size_t size_ = 0;
};

TEST(ParseQueuedError, WhatBecameOfOurRequest) {
  const std::vector<std::uint8_t> request = BuildEchoRequest(0x0102, 0x0A0B);
  // Setting the type to 0 turns the request into a reply, which ParseQueuedError must refuse: the
  // error queue hands back what this socket sent.
  std::vector<std::uint8_t> reply = request;
  reply[0] = 0;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    Ancillary control;
    bool answered;
    std::int32_t status;
    const char* responder;
  };
  // A local-origin error still answers the request, with a general-failure status and no
  // responder; records whose declared length stops before the sender's address, or that run past
  // the received bytes, give no answer.
  const Case cases[] = {
      {"time exceeded in transit", request, Ancillary().Error(SO_EE_ORIGIN_ICMP, 11, 0, "10.1.0.1"), true,
       kStatusTtlExpiredTransit, "10.1.0.1"},
      {"time exceeded in reassembly", request, Ancillary().Error(SO_EE_ORIGIN_ICMP, 11, 1, "10.1.0.1"), true,
       kStatusTtlExpiredReassembly, "10.1.0.1"},
      {"network unreachable", request, Ancillary().Error(SO_EE_ORIGIN_ICMP, 3, 0, "10.2.0.2"), true, 11002, "10.2.0.2"},
      {"host unreachable", request, Ancillary().Error(SO_EE_ORIGIN_ICMP, 3, 1, "10.2.0.2"), true, 11003, "10.2.0.2"},
      {"protocol unreachable", request, Ancillary().Error(SO_EE_ORIGIN_ICMP, 3, 2, "10.2.0.2"), true, 11004, "10.2.0.2"},
      {"port unreachable", request, Ancillary().Error(SO_EE_ORIGIN_ICMP, 3, 3, "10.2.0.2"), true, 11005, "10.2.0.2"},
      {"administratively prohibited", request, Ancillary().Error(SO_EE_ORIGIN_ICMP, 3, 13, "10.2.0.2"), true, 11003,
       "10.2.0.2"},
      {"after the receive time", request, Ancillary().Timestamp().Error(SO_EE_ORIGIN_ICMP, 11, 0, "10.1.0.1"), true,
       kStatusTtlExpiredTransit, "10.1.0.1"},
      {"a local error: the request failed, nobody answered", request,
       Ancillary().Error(SO_EE_ORIGIN_LOCAL, 0, 0, "10.1.0.1"), true, kStatusGeneralFailure, "0.0.0.0"},
      {"no error record", request, Ancillary().Timestamp(), false, 0, ""},
      {"no ancillary data", request, Ancillary(), false, 0, ""},
      {"too short for a sequence number", std::vector<std::uint8_t>(request.begin(), request.begin() + 7),
       Ancillary().Error(SO_EE_ORIGIN_ICMP, 11, 0, "10.1.0.1"), false, 0, ""},
      {"not an echo request of ours", reply, Ancillary().Error(SO_EE_ORIGIN_ICMP, 11, 0, "10.1.0.1"), false, 0, ""},
      {"error record cut short", request,
       Ancillary().Error(SO_EE_ORIGIN_ICMP, 11, 0, "10.1.0.1", sizeof(sock_extended_err) - 4), false, 0, ""},
      {"no room for the sender", request,
       Ancillary().Error(SO_EE_ORIGIN_ICMP, 11, 0, "10.1.0.1", sizeof(sock_extended_err)), false, 0, ""},
      {"an error record longer than the data received",
       request, Ancillary().Error(SO_EE_ORIGIN_ICMP, 11, 0, "10.1.0.1").CutTo(sizeof(cmsghdr) + 4), false, 0, ""},
      {"a local error record longer than the data received",
       request, Ancillary().Error(SO_EE_ORIGIN_LOCAL, 0, 0, "10.1.0.1").CutTo(CMSG_LEN(sizeof(sock_extended_err)) - 1),
       false, 0, ""},
  };
  for (const Case& c : cases) {
    // The first pair is the request as the error queue returned it, the second the ancillary data
    // from the same recvmsg.
    auto answer = ParseQueuedError(c.data.data(), c.data.size(), c.control.data(), c.control.size());
    // ASSERT ends the whole test at the first case whose answered-ness differs, since the field
    // checks below would be meaningless.
    ASSERT_EQ(answer.has_value(), c.answered) << c.what;
    if (!answer) continue;
    EXPECT_EQ(answer->sequence, 0x0A0B) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
    EXPECT_EQ(DottedAddress(answer->responder), c.responder) << c.what;
  }
}

TEST(ParseDatagramReply, OnlyEchoRepliesCount) {
  std::vector<std::uint8_t> reply = BuildEchoRequest(0x0102, 0x0A0B);
  in_addr from{};
  inet_pton(AF_INET, "203.0.113.2", &from);
  // Datagram ICMP arrives without an IPv4 header, so the sender is passed apart in network order
  // and no identifier is given; a type 8 request is refused.
  EXPECT_FALSE(ParseDatagramReply(reply.data(), reply.size(), from.s_addr).has_value());  // a request
  reply[0] = 0;
  auto answer = ParseDatagramReply(reply.data(), reply.size(), from.s_addr);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->sequence, 0x0A0B);
  EXPECT_EQ(answer->status, kStatusSuccess);
  EXPECT_EQ(DottedAddress(answer->responder), "203.0.113.2");
  // Seven bytes stop short of the sequence field's last byte, so there is no answer.
  EXPECT_FALSE(ParseDatagramReply(reply.data(), 7, from.s_addr).has_value());
}

}  // namespace
}  // namespace diag

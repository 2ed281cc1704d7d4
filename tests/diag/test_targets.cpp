#include "diag/targets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "diag/icmp_echo.h"

namespace diag {
namespace {

std::uint32_t Host(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return ntohl(address.s_addr);
}

TEST(IsPrivateAddress, TheThreePrivateRangesInclusive) {
  struct Case {
    const char* address;
    bool is_private;
  };
  const Case cases[] = {
      {"9.255.255.255", false}, {"10.0.0.0", true},        {"10.255.255.255", true},  {"11.0.0.0", false},
      {"172.15.255.255", false}, {"172.16.0.0", true},     {"172.31.255.255", true},  {"172.32.0.0", false},
      {"192.167.255.255", false}, {"192.168.0.0", true},   {"192.168.255.255", true}, {"192.169.0.0", false},
      {"100.64.0.1", false},    {"127.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPrivateAddress(Host(c.address)), c.is_private) << c.address;
}

TEST(ResolveTraceTarget, DigitsAndDotsMustBeAnAddress) {
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(ResolveTraceTarget("300.1.1.1").has_value());
  EXPECT_FALSE(ResolveTraceTarget("1.2.3").has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ipaddress error\nipaddress error\n");

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ResolveTraceTarget("198.51.100.7"), htonl(Host("198.51.100.7")));
  EXPECT_EQ(ResolveTraceTarget("localhost"), htonl(Host("127.0.0.1")));
  EXPECT_FALSE(ResolveTraceTarget("").has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // a failed name lookup says nothing
}

TEST(ResolveEchoTarget, TheHostPartOfAnyUrlLikeText) {
  EXPECT_EQ(ResolveEchoTarget("198.51.100.7"), htonl(Host("198.51.100.7")));
  EXPECT_EQ(ResolveEchoTarget("http://127.0.0.1:8000/x"), htonl(Host("127.0.0.1")));
  EXPECT_EQ(ResolveEchoTarget("localhost/index.html"), htonl(Host("127.0.0.1")));
  EXPECT_EQ(ResolveEchoTarget(""), 0u);
  EXPECT_EQ(DottedAddress(htonl(Host("203.0.113.9"))), "203.0.113.9");
}

TEST(EchoPacket, RequestAndAnswersOnTheWire) {
  std::vector<std::uint8_t> request = BuildEchoRequest(0x1234, 0xABCD);
  ASSERT_EQ(request.size(), 40u);
  EXPECT_EQ(request[0], 8);
  EXPECT_EQ(request[4], 0x12);
  EXPECT_EQ(request[7], 0xCD);
  EXPECT_EQ(std::string(request.begin() + 8, request.end()), "abcdefghijklmnopqrstuvwabcdefghi");
  std::uint32_t sum = 0;  // a correct checksum makes the whole message sum to 0xFFFF
  for (std::size_t i = 0; i < request.size(); i += 2) sum += request[i] << 8 | request[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  EXPECT_EQ(sum, 0xFFFFu);

  // An echo reply from 203.0.113.2, then a time-exceeded from 10.1.0.1 quoting the request.
  std::vector<std::uint8_t> reply = {0x45, 0, 0, 60, 0, 0, 0, 0, 64, 1, 0, 0, 203, 0, 113, 2, 10, 1, 0, 2};
  reply.insert(reply.end(), request.begin(), request.end());
  reply[20] = 0;  // echo reply
  auto answer = ParseRawAnswer(reply.data(), reply.size(), 0x1234);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->sequence, 0xABCD);
  EXPECT_EQ(answer->status, kStatusSuccess);
  EXPECT_EQ(DottedAddress(answer->responder), "203.0.113.2");
  EXPECT_FALSE(ParseRawAnswer(reply.data(), reply.size(), 0x1235).has_value());  // someone else's

  std::vector<std::uint8_t> expired = {0x45, 0, 0, 96, 0, 0, 0, 0, 64, 1, 0, 0, 10, 1, 0, 1, 10, 1, 0, 2,
                                       11, 0, 0, 0, 0, 0, 0, 0,
                                       0x45, 0, 0, 60, 0, 0, 0, 0, 1, 1, 0, 0, 10, 1, 0, 2, 203, 0, 113, 2};
  expired.insert(expired.end(), request.begin(), request.begin() + 8);
  answer = ParseRawAnswer(expired.data(), expired.size(), 0x1234);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, kStatusTtlExpiredTransit);
  EXPECT_EQ(DottedAddress(answer->responder), "10.1.0.1");
  EXPECT_FALSE(ParseRawAnswer(expired.data(), 40, 0x1234).has_value());  // cut short

  EXPECT_EQ(StatusOfIcmpError(11, 1), kStatusTtlExpiredReassembly);
  EXPECT_EQ(StatusOfIcmpError(3, 1), 11003);
  EXPECT_EQ(StatusOfIcmpError(3, 13), 11003);
}

}  // namespace
}  // namespace diag

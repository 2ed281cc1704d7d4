/*
 * Unit tests for the address helpers of diag/targets.h. IsPrivateAddress is checked at both edges
 * of each private block. ResolveTraceTarget is checked for which texts yield an address and what
 * it writes to the debug stream. ResolveEchoTarget is checked for taking the host out of URL-like
 * text. Expected values are written in host byte order through Host and compared after ntohl or
 * htonl, because both resolvers return network byte order.
 */
#include "diag/targets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "support/debug_stream.h"

namespace diag {
namespace {

// Turns dotted text into a host-order number. The result of inet_pton is not checked, and every
// call here passes well-formed text.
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
  // Streaming the address names the failing case in the message.
  for (const Case& c : cases) EXPECT_EQ(IsPrivateAddress(Host(c.address)), c.is_private) << c.address;
}

using testing_support::DebugStream;

TEST(ResolveTraceTarget, DigitsAndDotsMustBeAnAddressOtherThanTheNoAddressValue) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> address;  // host byte order
    const char* debug;
  };
  const Case cases[] = {
      {"198.51.100.7", 0xC6336407u, ""},
      {"0.0.0.0", 0u, ""},
      {"255.255.255.254", 0xFFFFFFFEu, ""},
      {"300.1.1.1", std::nullopt, "ipaddress error\n"},
      {"1.2.3", std::nullopt, "ipaddress error\n"},
      {"255.255.255.255", std::nullopt, "ipaddress error\n"},
      {"localhost", 0x7F000001u, ""},
      {"", std::nullopt, ""},  // a failed name lookup says nothing
  };
  for (const Case& c : cases) {
    // A fresh stream per case, so each case's output is read on its own.
    DebugStream debug;
    ASSERT_NE(debug.file, nullptr);
    ::testing::internal::CaptureStdout();
    std::optional<std::uint32_t> address = ResolveTraceTarget(c.text, debug.file);
    // Standard output is captured to show that messages go only to the stream passed in.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.text;  // only the stream chosen
    EXPECT_EQ(debug.Read(), c.debug) << c.text;
    // The presence is compared first, so the dereference below only runs when both sides hold an
    // address.
    ASSERT_EQ(address.has_value(), c.address.has_value()) << c.text;
    if (address) {
      EXPECT_EQ(ntohl(*address), *c.address) << c.text;
    }
  }
}

// With no stream given, the error line goes to standard output. nullptr silences the second call,
// so exactly one line is captured.
TEST(ResolveTraceTarget, DebugGoesToStandardOutputByDefaultAndNowhereWhenNull) {
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(ResolveTraceTarget("255.255.255.255").has_value());
  EXPECT_FALSE(ResolveTraceTarget("300.1.1.1", nullptr).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ipaddress error\n");
}

// Results are in network byte order. Empty text, the all-ones address and dotted text that is no
// valid address all give 0, whether bare or inside a URL.
TEST(ResolveEchoTarget, TheHostPartOfAnyUrlLikeText) {
  EXPECT_EQ(ResolveEchoTarget("198.51.100.7"), htonl(Host("198.51.100.7")));
  EXPECT_EQ(ResolveEchoTarget("http://127.0.0.1:8000/x"), htonl(Host("127.0.0.1")));
  EXPECT_EQ(ResolveEchoTarget("localhost/index.html"), htonl(Host("127.0.0.1")));
  EXPECT_EQ(ResolveEchoTarget(""), 0u);
  EXPECT_EQ(ResolveEchoTarget("255.255.255.255"), 0u);  // no probe reaches it
  EXPECT_EQ(ResolveEchoTarget("http://255.255.255.255/"), 0u);
  // Digits and dots that are no address never become a question to the resolver.
  EXPECT_EQ(ResolveEchoTarget("300.1.1.1"), 0u);
  EXPECT_EQ(ResolveEchoTarget("http://1.2.3/"), 0u);
  // DottedAddress takes network order back to text.
  EXPECT_EQ(DottedAddress(htonl(Host("203.0.113.9"))), "203.0.113.9");
}

}  // namespace
}  // namespace diag

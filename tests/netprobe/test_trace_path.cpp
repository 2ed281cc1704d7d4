/*
 * Checks how a full table of per-time-to-live probe results is cut down to the path a user sees,
 * and how probe status numbers become words. Each case builds an array of diag::kHopCount entries
 * from a few probed hops followed by one repeated entry, passes it to PathToDestination, and
 * compares the shown hops one by one against that same array. StatusWords is checked against a
 * table of statuses, plus one number it has no words for.
 */
#include "netprobe/trace_path.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <vector>

namespace netprobe {
namespace {

// Turns dotted text into the network-order value that a HopEntry's responder holds. Every caller
// passes a literal, well-formed address.
std::uint32_t Address(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return address.s_addr;
}

// Three kinds of hop: a router reporting that the time-to-live expired, the destination replying,
// and a probe that got no answer and has no responder.
diag::HopEntry Expired(const char* router) { return {true, Address(router), diag::kStatusTtlExpiredTransit, 0, 900}; }
diag::HopEntry Reply(const char* host) { return {true, Address(host), diag::kStatusSuccess, 0, 5000}; }
diag::HopEntry Silent() { return {false, 0, diag::kStatusTimedOut, 3, 0}; }

TEST(PathToDestination, EndsAtTheFirstReplyOrJustAfterTheLastAnswer) {
  struct Case {
    const char* what;
    std::vector<diag::HopEntry> probed;  // the first time-to-lives; the rest as `rest`
    diag::HopEntry rest;
    std::size_t shown;
    bool reached;
  };
  // For example, "the destination at the last time-to-live" is 31 silent entries followed by the
  // reply. All 32 entries are shown and the path counts as reached, so the reply is found even in
  // the final slot.
  const Case cases[] = {
      {"every hop past the destination repeats it", {Expired("10.1.0.1"), Expired("10.2.0.2")}, Reply("203.0.113.2"), 3,
       true},
      {"a silent router on the way", {Expired("10.1.0.1"), Silent(), Reply("203.0.113.2")}, Reply("203.0.113.2"), 3,
       true},
      {"the destination is the first hop", {}, Reply("203.0.113.2"), 1, true},
      {"the destination at the last time-to-live", std::vector<diag::HopEntry>(31, Silent()), Reply("203.0.113.2"), 32,
       true},
      {"quiet after hop 2: hop 3 shows where", {Expired("10.1.0.1"), Expired("10.2.0.2")}, Silent(), 3, false},
      {"refused after hop 1", {Expired("10.1.0.1")}, diag::HopEntry{}, 2, false},
      {"nothing answers", {}, Silent(), 1, false},
      {"answers up to the last time-to-live, no reply", {}, Expired("10.9.0.1"), 32, false},
  };
  for (const Case& c : cases) {
    std::array<diag::HopEntry, diag::kHopCount> hops;
    hops.fill(c.rest);
    std::copy(c.probed.begin(), c.probed.end(), hops.begin());
    TracePath path = PathToDestination(hops);
    EXPECT_EQ(path.reached, c.reached) << c.what;
    // ASSERT rather than EXPECT: the loop below indexes path.hops up to c.shown, so a shorter path
    // must stop the test.
    ASSERT_EQ(path.hops.size(), c.shown) << c.what;
    for (std::size_t i = 0; i < c.shown; ++i) {
      EXPECT_EQ(path.hops[i].responder, hops[i].responder) << c.what << ": hop " << i + 1;
      EXPECT_EQ(path.hops[i].last_status, hops[i].last_status) << c.what << ": hop " << i + 1;
    }
  }
}

TEST(StatusWords, WordsInsteadOfStatusNumbers) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {diag::kStatusSuccess, "reply"},
      {diag::kStatusTtlExpiredTransit, "time exceeded"},
      {diag::kStatusTtlExpiredReassembly, "time exceeded in reassembly"},
      {diag::kStatusTimedOut, "no answer"},
      {11002, "network unreachable"},
      {11003, "host unreachable"},
      {11004, "protocol unreachable"},
      {11005, "port unreachable"},
      {diag::kStatusBadDestination, "bad destination"},
      {diag::kStatusGeneralFailure, "general failure"},
      {11006, "status 11006"},
  };
  // A status with no words falls back to "status" followed by its number, as 11006 shows.
  for (const auto& [status, words] : cases) EXPECT_EQ(StatusWords(status), words) << status;
}

}  // namespace
}  // namespace netprobe

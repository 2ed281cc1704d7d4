/*
 * Tests for the hop tracer. RunHopWorker probes one hop, at time-to-live hop index plus one, and
 * records the outcome in that hop's HopTable entry. TraceHops runs this for every hop and returns
 * the shared table. ScriptedProbe answers from a script keyed by destination, time-to-live and
 * attempt, and it counts requests so the tests can check how many probes each hop cost.
 */
#include "diag/trace_hops.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "diag/targets.h"
#include "scripted_probe.h"

namespace diag {
namespace {

// Three attempts per hop (the never-answering case sends exactly three) and a zero pause, so no
// case waits between probes.
constexpr TraceTimings kNoPace{EchoTimings{kEchoTimeout, std::chrono::milliseconds(0), 3}, std::chrono::seconds(30)};

TEST(RunHopWorker, ProbesItsOwnTimeToLiveUntilAnsweredOrOutOfAttempts) {
  struct Case {
    const char* what;
    std::vector<EchoResult> answers;  // attempt by attempt
    HopEntry expected;
    int requests;
  };
  // AnswerAfter takes microseconds, so the entry's round trip is 3250. Answer's number is in
  // milliseconds, so 9 becomes 9000 below.
  const EchoResult expired = AnswerAfter("10.2.0.2", std::chrono::microseconds(3250), kStatusTtlExpiredTransit);
  // unanswered counts the probes lost before the answer: Lost, Lost, then an answer gives 2 after
  // 3 requests. Unreachable stops the worker. After one loss the entry is unanswered with
  // kStatusTimedOut and a count of 1. Unreachable at once leaves a default HopEntry.
  const Case cases[] = {
      {"answered at once", {expired}, {true, Address("10.2.0.2"), kStatusTtlExpiredTransit, 0, 3250}, 1},
      {"answers only its third probe", {Lost(), Lost(), expired},
       {true, Address("10.2.0.2"), kStatusTtlExpiredTransit, 2, 3250}, 3},
      {"the destination answers", {Answer("203.0.113.2", 9)}, {true, Address("203.0.113.2"), kStatusSuccess, 0, 9000}, 1},
      {"never answers", {Lost(), Lost(), Lost()}, {false, 0, kStatusTimedOut, 3}, 3},
      {"unreachable ends the worker", {Lost(), Unreachable()}, {false, 0, kStatusTimedOut, 1}, 2},
      {"unreachable at once leaves the entry fresh", {Unreachable()}, HopEntry{}, 1},
  };
  const std::uint32_t destination = Address("203.0.113.2");
  constexpr int kHop = 1;  // time-to-live 2
  for (const Case& c : cases) {
    ScriptedProbe probe([&](std::uint32_t to, int ttl, int attempt) {
      // A probe to another address, another time-to-live or beyond the script gets Unreachable,
      // which ends the worker, so a stray probe shows in the checked entry and request count.
      if (to != destination || ttl != kHop + 1 || attempt >= static_cast<int>(c.answers.size())) return Unreachable();
      return c.answers[static_cast<std::size_t>(attempt)];
    });
    HopTable table;
    RunHopWorker(table, kHop, destination, probe, kNoPace);
    const HopEntry& entry = table.entries[kHop];
    EXPECT_EQ(entry.answered, c.expected.answered) << c.what;
    // Addresses are compared as dotted text so failures print readably.
    EXPECT_EQ(DottedAddress(entry.responder), DottedAddress(c.expected.responder)) << c.what;
    EXPECT_EQ(entry.last_status, c.expected.last_status) << c.what;
    EXPECT_EQ(entry.unanswered, c.expected.unanswered) << c.what;
    EXPECT_EQ(entry.round_trip_us, c.expected.round_trip_us) << c.what;
    EXPECT_EQ(probe.TotalRequests(), c.requests) << c.what;
    // The worker must touch only its own entry.
    for (int other = 0; other < kHopCount; ++other) {
      if (other != kHop) {
        EXPECT_FALSE(table.entries[other].answered) << c.what << ": hop " << other;
      }
    }
  }
}

TEST(TraceHops, EveryHopProbedAtOnceIntoItsOwnEntry) {
  // Two campus routers, then the destination, which also answers every later time-to-live.
  auto probe = std::make_shared<ScriptedProbe>([](std::uint32_t, int ttl, int attempt) {
    if (ttl == 1) return Answer("10.1.0.1", 1, kStatusTtlExpiredTransit);
    if (ttl == 2) return attempt < 2 ? Lost() : Answer("10.2.0.2", 2, kStatusTtlExpiredTransit);
    return Answer("203.0.113.2", 3);
  });
  const std::uint32_t destination = Address("203.0.113.2");
  std::shared_ptr<HopTable> table = TraceHops(destination, probe, kNoPace);
  auto hops = table->Snapshot();
  EXPECT_EQ(table->destination, destination);
  EXPECT_EQ(DottedAddress(hops[0].responder), "10.1.0.1");
  EXPECT_EQ(hops[0].last_status, kStatusTtlExpiredTransit);
  EXPECT_EQ(DottedAddress(hops[1].responder), "10.2.0.2");
  // The two lost attempts before the third probe's answer.
  EXPECT_EQ(hops[1].unanswered, 2u);
  // The destination answering does not stop the later hops: each of them is probed once and
  // records success.
  for (int hop = 2; hop < kHopCount; ++hop) {
    EXPECT_TRUE(hops[hop].answered) << hop;
    EXPECT_EQ(DottedAddress(hops[hop].responder), "203.0.113.2") << hop;
    EXPECT_EQ(hops[hop].last_status, kStatusSuccess) << hop;
    EXPECT_EQ(probe->Requests(destination, hop + 1), 1) << hop;
  }
}

}  // namespace
}  // namespace diag

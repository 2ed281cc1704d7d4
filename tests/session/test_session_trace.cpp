// The trace test through the session: the route to the host the user typed, one trace at a
// time, and the lines on the path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session_fixture.h"

namespace session::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

std::vector<std::string> Hops(const RecordingObserver& observer) {
  std::vector<std::string> hops;
  for (const auto& hop : observer.All<event::TraceHop>()) {
    hops.push_back(std::to_string(hop.hop) + " " + hop.address + " " + std::to_string(hop.delay_ms));
  }
  return hops;
}

TEST(SessionTrace, TheRowsAreTheRouteToTheTypedHostAndItsLocationsAreAskedFor) {
  SessionFixture f;
  f.alive = false;
  f.Answer("/dad-ozo/ip/ipquery.php", "校园网|校园网|电信|目标");
  f.Start();
  ASSERT_EQ(f.session->StartTrace(std::string("http://") + kDestination + "/x"), TraceStart::kStarted);
  EXPECT_TRUE(f.session->manual_busy());
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::HopLocations>() == 1; }));
  EXPECT_THAT(Hops(f.observer), ElementsAre("1 10.1.0.1 1", "2 10.2.0.2 3", "3 203.0.113.9 8",
                                            std::string("4 ") + kDestination + " 30"));
  EXPECT_EQ(f.observer.Last<event::TraceDone>()->host, kDestination);
  EXPECT_EQ(f.observer.Last<event::TraceDone>()->hops, 4);
  EXPECT_FALSE(f.session->manual_busy());
  EXPECT_EQ(f.observer.Last<event::HopLocations>()->answer, "校园网|校园网|电信|目标");
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::TracePing>() > 0 && f.observer.Last<event::TracePing>()->done; }));
  EXPECT_EQ(f.observer.Last<event::TracePing>()->delay_ms, 30u);
  f.loop.AdvanceBy(15s);
  ASSERT_EQ(f.observer.CountOf<event::TraceVerdict>(), 1);
}

// Digits and dots that make no address never reach a resolver, so this host fails at once, as a
// name the resolver does not know does.
TEST(SessionTrace, AHostWithoutAnAddressIsSaidSoAndItsLineIsNotMeasured) {
  SessionFixture f;
  f.alive = false;
  f.Start();
  ASSERT_EQ(f.session->StartTrace("http://999.1.2.3/"), TraceStart::kStarted);
  ASSERT_TRUE(f.Await([&] { return f.observer.CountOf<event::TraceUnresolved>() == 1; }));
  EXPECT_FALSE(f.session->manual_busy());
  f.loop.AdvanceBy(15s);
  ASSERT_EQ(f.observer.CountOf<event::TraceVerdict>(), 1);
  const event::TraceVerdict verdict = *f.observer.Last<event::TraceVerdict>();
  EXPECT_TRUE(verdict.unresolved);
  EXPECT_FALSE(verdict.measured.destination);
  EXPECT_EQ(f.observer.CountOf<event::TraceHop>(), 0u);
  EXPECT_EQ(f.observer.CountOf<event::TraceDone>(), 0u);
}

TEST(SessionTrace, InputThatNamesNoHostStartsNothing) {
  SessionFixture f;
  f.Start();
  const std::size_t told = f.observer.events.size();
  for (const char* typed : {"", "/path"}) {
    EXPECT_EQ(f.session->StartTrace(typed), TraceStart::kInvalidInput) << typed;
  }
  EXPECT_EQ(f.observer.events.size(), told);
  EXPECT_FALSE(f.session->manual_busy());
}

}  // namespace
}  // namespace session::testing

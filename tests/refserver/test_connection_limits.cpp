/*
 * Tests ConnectionLimits, which admits a connection only while both a total cap and a per-address
 * cap leave room. It hands back a Slot whose end returns the place, and it gathers refusals into
 * one summary line per TakeRefusals call. CapForDescriptors, also tested here, bounds the total by
 * the descriptor limit.
 */
#include "refserver/connection_limits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace refserver {
namespace {

TEST(ConnectionLimits, CapsInTotalAndPerAddressAndPlacesComeBack) {
  // The caps are {total, per address}; the text names the servers in the refusal line.
  ConnectionLimits limits({3, 2}, "web and realtime servers");
  std::vector<ConnectionLimits::Slot> held;
  for (const char* address : {"10.0.0.1", "10.0.0.1"}) {
    std::optional<ConnectionLimits::Slot> slot = limits.Admit(address);
    ASSERT_TRUE(slot) << address;
    held.push_back(std::move(*slot));
  }
  EXPECT_FALSE(limits.Admit("10.0.0.1"));  // its two
  std::optional<ConnectionLimits::Slot> other = limits.Admit("10.0.0.2");
  ASSERT_TRUE(other);
  EXPECT_FALSE(limits.Admit("10.0.0.3"));  // three in all
  EXPECT_EQ(limits.open(), 3u);

  other.reset();
  EXPECT_EQ(limits.open(), 2u);
  // The optional returned here is a temporary, so its Slot ends with the statement and open() is
  // back at 2.
  EXPECT_TRUE(limits.Admit("10.0.0.3"));  // admitted, and given back at once
  held.pop_back();
  std::optional<ConnectionLimits::Slot> again = limits.Admit("10.0.0.1");
  EXPECT_TRUE(again);
  // A moved slot gives its place back once, from where it ends up.
  ConnectionLimits::Slot moved = std::move(*again);
  // Resetting the moved-from optional must not give the place back; only `moved` does that, so
  // open() stays at 2.
  again.reset();
  EXPECT_EQ(limits.open(), 2u);
  held.clear();
  EXPECT_EQ(limits.open(), 1u);
}

TEST(ConnectionLimits, RefusalsAreOneLinePerCallAndNoneWhenNothingWasRefused) {
  ConnectionLimits limits({2, 1}, "web and realtime servers");
  EXPECT_EQ(limits.TakeRefusals(), "");
  std::optional<ConnectionLimits::Slot> a = limits.Admit("10.0.0.1");
  std::optional<ConnectionLimits::Slot> b = limits.Admit("10.0.0.2");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(limits.Admit("10.0.0.3"));
  b.reset();
  EXPECT_FALSE(limits.Admit("10.0.0.1"));
  EXPECT_EQ(limits.TakeRefusals(),
            "refused 4 connection(s) to the web and realtime servers: 3 over 2 in total, 1 over 1 per address; "
            "from 10.0.0.1 10.0.0.3");
  EXPECT_EQ(limits.TakeRefusals(), "");
}

TEST(ConnectionLimits, TheTotalFitsUnderTheDescriptorLimit) {
  struct Case {
    std::size_t wanted;
    std::size_t descriptors;
    std::size_t cap;
  };
  const Case cases[] = {
      {1000, 1024, 960}, {1000, 1048576, 1000}, {1000, 128, 64}, {1000, 64, 1}, {1000, 10, 1}, {5, 128, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CapForDescriptors(c.wanted, c.descriptors), c.cap) << c.wanted << " under " << c.descriptors;
  }
}

}  // namespace
}  // namespace refserver

/*
 * Checks that NetworkWatch reports true only when a reading of true follows one of false, so a
 * network that stays up is reported just once.
 */
#include "session/network_watch.h"

#include <gtest/gtest.h>

#include <iterator>

namespace session {
namespace {

TEST(NetworkWatch, ReportsOnlyTheMomentTheNetworkComesUp) {
  NetworkWatch watch;
  const bool readings[] = {false, true, true, false, false, true, true};
  const bool came_up[] = {false, true, false, false, false, true, false};
  for (std::size_t i = 0; i < std::size(readings); ++i) EXPECT_EQ(watch.CameUp(readings[i]), came_up[i]) << i;
}

}  // namespace
}  // namespace session

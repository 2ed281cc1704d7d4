#include "netprobe/segment_blame.h"

#include <gtest/gtest.h>

namespace netprobe {
namespace {

TEST(Blame, TheFirstSegmentWhoseOwnShareIsNotGood) {
  struct Case {
    const char* what;
    diag::SegmentResults results;  // gateway, campus, carrier, destination: loss and delay each
    diag::MeasuredPoints measured;
    const char* blame;
  };
  const Case cases[] = {
      {"all good", {0, 1, 0, 5, 0, 30, 0, 60}, {}, "none"},
      {"campus loss carries on to every later point", {0, 1, 40, 5, 40, 30, 40, 60}, {}, "campus"},
      {"a slow carrier behind a good campus", {0, 1, 0, 5, 0, 230, 0, 260}, {}, "carrier"},
      {"carrier fair only by the campus's delay", {0, 1, 0, 30, 0, 60, 0, 90}, {}, "campus"},
      {"the destination alone loses", {0, 1, 0, 5, 0, 30, 35, 60}, {}, "destination"},
      {"campus lost everything: nothing after it is blamed", {0, 1, 100, 0, 100, 0, 100, 0}, {}, "campus"},
      // No campus exit: the carrier's share cannot be told apart, its whole figures count.
      {"no campus exit, congested carrier", {0, 1, 0, 0, 0, 250, 0, 270}, {false, true}, "carrier"},
      {"no campus exit, good carrier", {0, 1, 0, 0, 0, 30, 0, 60}, {false, true}, "none"},
      // Zeros of an unmeasured point are no measurement: they make nothing good or bad.
      {"destination not measured, campus fair", {0, 1, 25, 5, 25, 30, 0, 0}, {true, false}, "campus"},
      {"nothing but the carrier measured and good", {0, 0, 0, 0, 0, 30, 0, 0}, {false, false}, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(BlameName(Blame(c.results, c.measured)), c.blame) << c.what;
  }
}

TEST(MeasuredPointsOf, APointWithoutAnAddressWasNotMeasured) {
  diag::SegmentReport report;
  report.gateway = report.carrier = 0x0100000Au;
  EXPECT_FALSE(MeasuredPointsOf(report).campus_exit);
  EXPECT_FALSE(MeasuredPointsOf(report).destination);
  report.campus_exit = 0x0200000Au;
  report.destination = 0x027100CBu;
  EXPECT_TRUE(MeasuredPointsOf(report).campus_exit);
  EXPECT_TRUE(MeasuredPointsOf(report).destination);
}

}  // namespace
}  // namespace netprobe

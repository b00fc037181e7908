/*
 * Checks the monitor list, the point lookups and the work areas against a display of two screens
 * side by side, so the expected numbers hold only on that layout.
 */
#include "platform/ui/Monitors.h"

#include <gtest/gtest.h>

#include "platform/ui/SystemMetrics.h"

namespace {
TEST(Monitors, PrimaryFirstThenTheOthers) {
  auto m = Monitors();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(m[0].Primary);
  EXPECT_EQ(m[0].MonitorNum, 0);
  EXPECT_EQ(m[0].BoundsRect, Bounds(0, 0, 1920, 1080));
  EXPECT_EQ(m[1].BoundsRect, Bounds(1920, 0, 1280, 1024));
  EXPECT_EQ(MonitorFromPoint({2000, 500}).MonitorNum, 1);
  EXPECT_EQ(MonitorFromPoint({5000, 500}).MonitorNum, 1);  // nearest
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
}

TEST(Monitors, IndexAtPointExcludesEdgesAndWorkAreaOfMissingIndexIsEmpty) {
  const auto m = Monitors();
  // A point on a border gives 0, the same answer as for the first screen: x = 1920 is where the
  // second screen starts yet gives 0, and 3200 is its right border, 1920 + 1280.
  struct Case {
    TPoint p;
    Integer index;
  } cases[] = {{{100, 100}, 0},  {{2000, 100}, 1}, {{1920, 100}, 0},  {{0, 0}, 0},
               {{3199, 500}, 1}, {{3200, 500}, 0}, {{2000, 1023}, 1}, {{2000, 1024}, 0}};
  for (const Case& c : cases) EXPECT_EQ(MonitorIndexAt(m, c.p), c.index) << c.p.X << "," << c.p.Y;
  EXPECT_EQ(GetMonitorWorkArea(2), Rect(0, 0, 0, 0));
  EXPECT_EQ(GetMonitorWorkArea(-1), Rect(0, 0, 0, 0));
  EXPECT_EQ(GetMonitorWorkArea(1).Left, 1920);
}
}  // namespace

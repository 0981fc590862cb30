#include <gtest/gtest.h>

#include "carbon/Delay.h"
#include "system/Clock.h"

using namespace platform::clock;

TEST(VirtualClock, DelayMovesTheClockByExactTicksAtOnce) {
  ASSERT_TRUE(IsVirtual());
  UInt32 start = TickCount();
  unsigned long finalTicks = 0;
  for (int i = 0; i < 5; ++i) Delay(5, &finalTicks);
  EXPECT_EQ(TickCount() - start, 25u);
  EXPECT_EQ(finalTicks, TickCount());
  Delay(0, nullptr);
  EXPECT_EQ(TickCount() - start, 25u);
}

TEST(VirtualClock, SecondsAndTicksAreExact) {
  Time start = Now();
  WaitUntil(start + FromSeconds(5.0));
  EXPECT_EQ(Now() - start, 300 * kPerTick);
  WaitUntil(start);  // the past: no movement
  EXPECT_EQ(Now() - start, 300 * kPerTick);
  Advance(FromSeconds(2.0));
  EXPECT_DOUBLE_EQ(ToSeconds(Now() - start), 7.0);
}

/*
 * Waits here move a virtual clock instead of passing real time, so exact tick counts can be
 * demanded after each one.
 */
#include <gtest/gtest.h>

#include "carbon/Delay.h"
#include "system/Clock.h"
#include "system/Wakeup.h"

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
  // This total is compared directly, not as a difference, so it must be zero when the test begins.
  EXPECT_EQ(platform::carbon::TicksDelayed(), 25u) << "every tick asked of Delay is counted";
}

TEST(Wakeup, CountsTheWaitsThatSleptNotThoseASignalAnsweredAtOnce) {
  const unsigned long before = platform::wakeup::Sleeps();
  EXPECT_FALSE(platform::wakeup::WaitUntil(Now() + kPerTick));
  // Raised before the wait, the signal is kept for it and used up by it, so two of the three waits
  // sleep.
  platform::wakeup::Signal();
  EXPECT_TRUE(platform::wakeup::WaitUntil(Now() + kPerTick)) << "taken at once";
  EXPECT_FALSE(platform::wakeup::WaitUntil(Now() + kPerTick));
  EXPECT_EQ(platform::wakeup::Sleeps() - before, 2u);
}

TEST(VirtualClock, SecondsAndTicksAreExact) {
  Time start = Now();
  WaitUntil(start + FromSeconds(5.0));
  // 5 s at 60 ticks a second are 300 ticks.
  EXPECT_EQ(Now() - start, 300 * kPerTick);
  WaitUntil(start);  // the past: no movement
  EXPECT_EQ(Now() - start, 300 * kPerTick);
  Advance(FromSeconds(2.0));
  EXPECT_DOUBLE_EQ(ToSeconds(Now() - start), 7.0);
}

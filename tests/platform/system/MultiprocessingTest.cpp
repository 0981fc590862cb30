/*
 * Checks the critical region as a lock that its holder may enter repeatedly and must leave as
 * often. A second thread tries the lock and is joined at once, so its result is settled before it
 * is compared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "multiprocessing/Multiprocessing.h"
#include "system/Faults.h"

TEST(CriticalRegion, HolderEntersAgainAndIsFreeOnlyAfterTheMatchingLeaves) {
  MPCriticalRegionID region = nullptr;
  ASSERT_EQ(MPCreateCriticalRegion(&region), noErr);
  ASSERT_EQ(MPEnterCriticalRegion(region, kDurationForever), noErr);
  ASSERT_EQ(MPEnterCriticalRegion(region, kDurationForever), noErr);  // nested: returns at once
  ASSERT_EQ(MPExitCriticalRegion(region), noErr);

  // Starts at 1, which is neither expected result, so a thread that stored nothing would be
  // noticed.
  std::atomic<OSStatus> other{1};
  // The immediate duration matters: waiting forever would deadlock, as this thread holds the
  // region while it joins the other.
  std::thread([&] { other = MPEnterCriticalRegion(region, kDurationImmediate); }).join();
  EXPECT_EQ(other, kMPTimeoutErr) << "one leave of two must keep the region held";

  ASSERT_EQ(MPExitCriticalRegion(region), noErr);
  std::thread([&] {
    other = MPEnterCriticalRegion(region, kDurationImmediate);
    // The region must be left by the thread that entered it, before that thread ends, or it would
    // stay held.
    MPExitCriticalRegion(region);
  }).join();
  EXPECT_EQ(other, noErr);
  EXPECT_EQ(MPExitCriticalRegion(region), kMPInsufficientResourcesErr) << "not held any more";
  EXPECT_EQ(MPDeleteCriticalRegion(region), noErr);
}

TEST(CriticalRegion, MissingRegionMakesEveryCallFailWithoutEffect) {
  EXPECT_EQ(MPEnterCriticalRegion(nullptr, kDurationForever), kMPInvalidIDErr);
  EXPECT_EQ(MPExitCriticalRegion(nullptr), kMPInvalidIDErr);
  EXPECT_EQ(MPDeleteCriticalRegion(nullptr), kMPInvalidIDErr);

  MPCriticalRegionID region = nullptr;
  ASSERT_EQ(MPCreateCriticalRegion(&region), noErr);
  ASSERT_EQ(MPDeleteCriticalRegion(region), noErr);
  // The variable still holds the old ID after deletion, so the call itself must recognise it as
  // gone and return despite the endless duration.
  EXPECT_EQ(MPEnterCriticalRegion(region, kDurationForever), kMPInvalidIDErr) << "deleted";
  EXPECT_EQ(MPExitCriticalRegion(region), kMPInvalidIDErr);
}

TEST(CriticalRegion, CreationFailsThroughAnInjectedFault) {
  platform::faults::Inject("MPCreateCriticalRegion", kMPInsufficientResourcesErr);
  MPCriticalRegionID region = nullptr;
  EXPECT_EQ(MPCreateCriticalRegion(&region), kMPInsufficientResourcesErr);
  // A failed creation leaves the caller's variable null.
  EXPECT_EQ(region, nullptr);
  EXPECT_EQ(MPCreateCriticalRegion(&region), noErr) << "the fault was for one call";
  MPDeleteCriticalRegion(region);
}

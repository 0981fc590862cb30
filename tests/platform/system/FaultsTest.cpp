/*
 * Exercises fault injection: Inject arms a code under a call's name, and Check, made at each such
 * call, answers that code when it is due and nullopt otherwise. Check also feeds the call counts
 * and the trace. The sysctlbyname test follows an injected code through a platform call to its
 * caller. The record of live objects is tested here too, and its misuse total is expected to start
 * at zero.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "system/Faults.h"
#include "system/LiveObjects.h"
#include "system/sysctl.h"

namespace faults = platform::faults;

TEST(Faults, CountedObjectBoundAndPermanentFaults) {
  int a = 0, b = 0;
  faults::Inject("Call", -1, 2);
  faults::Inject("Other", -2, 1, &a);
  faults::Inject("Always", -3, faults::kEveryCall);

  EXPECT_EQ(faults::Check("Call"), -1);
  EXPECT_EQ(faults::Check("Call"), -1);
  EXPECT_EQ(faults::Check("Call"), std::nullopt);

  // A check on another object must not use up the single failure, or the next line would find none
  // left.
  EXPECT_EQ(faults::Check("Other", &b), std::nullopt) << "bound to another object";
  EXPECT_EQ(faults::Check("Other", &a), -2);
  EXPECT_EQ(faults::Check("Other", &a), std::nullopt);

  for (int i = 0; i < 10; ++i) EXPECT_EQ(faults::Check("Always"), -3);
  // The third check counts although it did not fail: 3 calls, 2 failures.
  EXPECT_EQ(faults::Calls("Call"), 3);
  faults::Clear();
  EXPECT_EQ(faults::Check("Always"), std::nullopt);
}

TEST(LiveObjects, DoubleReleaseAndUseAfterReleaseAreMisuses) {
  int object = 0;
  platform::live::Created("thing", &object);
  EXPECT_EQ(platform::live::Count("thing"), 1u);
  EXPECT_TRUE(platform::live::Use("thing", &object));
  EXPECT_TRUE(platform::live::Released("thing", &object));
  EXPECT_EQ(platform::live::Misuses(), 0u);
  // The second release and the late use add one misuse each, and the count of live things stays at
  // 0 instead of wrapping round.
  EXPECT_FALSE(platform::live::Released("thing", &object));
  EXPECT_FALSE(platform::live::Use("thing", &object));
  EXPECT_EQ(platform::live::Misuses(), 2u);
  EXPECT_EQ(platform::live::Count("thing"), 0u);
}

TEST(Sysctl, KnowsOnlyProcNative) {
  // Starts at a value the call never gives, so a call that succeeds without writing is noticed.
  int32_t value = -7;
  size_t size = sizeof value;
  ASSERT_EQ(sysctlbyname("sysctl.proc_native", &value, &size, nullptr, 0), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(size, 4u);

  platform::sysctl::SetProcNative(0);
  ASSERT_EQ(sysctlbyname("sysctl.proc_native", &value, &size, nullptr, 0), 0);
  EXPECT_EQ(value, 0);

  // A successful call need not reset errno, so it is cleared to prove that the failing call sets
  // it.
  errno = 0;
  EXPECT_EQ(sysctlbyname("kern.ostype", &value, &size, nullptr, 0), -1);
  EXPECT_EQ(errno, ENOENT);

  // For this call the injected code comes back in errno, while the result itself is -1.
  faults::Inject("sysctlbyname", EACCES);
  EXPECT_EQ(sysctlbyname("sysctl.proc_native", &value, &size, nullptr, 0), -1);
  EXPECT_EQ(errno, EACCES);
}

TEST(Faults, TraceListsTheCheckedCallsInOrder) {
  faults::Check("Before");
  faults::StartTrace();
  faults::Check("Open");
  faults::Inject("Write", -1);
  // A call that fails by injection is traced like the others.
  faults::Check("Write");
  faults::Check("Close");
  EXPECT_EQ(faults::Trace(), (std::vector<std::string>{"Open", "Write", "Close"}));
}

TEST(Faults, ASkipLetsTheFirstMatchingCallsThroughAndFailsTheNextOnes) {
  int a = 0, b = 0;
  // The last argument is how many matching calls pass before the failures begin; the null object
  // matches any call.
  faults::Inject("Open", -1, 2, nullptr, 1);
  faults::Inject("Read", -2, faults::kEveryCall, &a, 2);

  EXPECT_EQ(faults::Check("Open"), std::nullopt) << "the first call goes through";
  EXPECT_EQ(faults::Check("Open"), -1);
  EXPECT_EQ(faults::Check("Open"), -1);
  EXPECT_EQ(faults::Check("Open"), std::nullopt) << "the two failures are used up";

  EXPECT_EQ(faults::Check("Read", &b), std::nullopt) << "a call on another object is not skipped";
  EXPECT_EQ(faults::Check("Read", &a), std::nullopt);
  EXPECT_EQ(faults::Check("Read", &b), std::nullopt);
  EXPECT_EQ(faults::Check("Read", &a), std::nullopt);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(faults::Check("Read", &a), -2);
  EXPECT_EQ(faults::Check("Read", &b), std::nullopt);
}

TEST(Faults, EachFaultSkipsItsOwnCallsWhetherAnotherFaultFailsThemOrNot) {
  // The first check fails with -1 and still uses up the one skip of -2 and the first of the three
  // of -3. So -2 is due at the second check and -3 at the fourth, with nothing due at the third.
  faults::Inject("Write", -1);
  faults::Inject("Write", -2, 1, nullptr, 1);
  faults::Inject("Write", -3, 1, nullptr, 3);
  EXPECT_EQ(faults::Check("Write"), -1);
  EXPECT_EQ(faults::Check("Write"), -2);
  EXPECT_EQ(faults::Check("Write"), std::nullopt);
  EXPECT_EQ(faults::Check("Write"), -3);
  EXPECT_EQ(faults::Check("Write"), std::nullopt);
}

TEST(Faults, TheStandInsOwnCallsAreNeitherFailedNorCountedNorTraced) {
  faults::Inject("Create", -1);
  faults::Inject("Read", -2, 1, nullptr, 1);
  faults::StartTrace();
  {
    faults::InternalUse internal;
    EXPECT_EQ(faults::Check("Create"), std::nullopt);
    {
      // Ending the inner use must not end the outer one, so a plain flag cleared by the inner one
      // would not do.
      faults::InternalUse nested;
      EXPECT_EQ(faults::Check("Read"), std::nullopt);
    }
    EXPECT_EQ(faults::Check("Read"), std::nullopt) << "still inside the outer use";
  }
  EXPECT_EQ(faults::Calls("Create"), 0);
  EXPECT_EQ(faults::Calls("Read"), 0);
  EXPECT_TRUE(faults::Trace().empty());

  EXPECT_EQ(faults::Check("Create"), -1) << "the fault waits for a call of the program";
  EXPECT_EQ(faults::Check("Read"), std::nullopt) << "the skip counts only the program's calls";
  EXPECT_EQ(faults::Check("Read"), -2);
  EXPECT_EQ(faults::Trace(), (std::vector<std::string>{"Create", "Read", "Read"}));
}

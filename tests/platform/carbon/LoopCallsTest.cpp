/*
 * Checks that an action handed to LoopCalls from another thread runs on the thread of the event
 * loop, and that after Stop it is dropped and Run returns false. Each test joins its caller thread
 * before reading the plain variables that thread wrote.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "carbon/EventLoop.h"
#include "carbon/LoopCalls.h"

namespace {

// Runs the event loop in short steps until the condition holds.
template <typename Condition>
void RunLoopUntil(Condition condition) {
  while (!condition()) RunCurrentEventLoop(0.01);
}

TEST(LoopCalls, RunWaitsUntilTheActionHasRunOnTheLoop) {
  platform::user::LoopCalls calls;
  const std::thread::id loopThread = std::this_thread::get_id();
  std::thread::id ranOn;
  std::atomic<bool> returned = false;
  bool ran = false;
  std::thread caller([&] {
    ran = calls.Run([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  RunLoopUntil([&] { return returned.load(); });
  caller.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, loopThread);
}

TEST(LoopCalls, AfterStopNothingRunsAndEveryRunReturnsFalse) {
  platform::user::LoopCalls calls;
  std::atomic<int> runs = 0;
  std::atomic<bool> returned = false;
  bool ran = true;
  std::thread caller([&] {
    ran = calls.Run([&] { ++runs; });
    returned = true;
  });
  // The loop does not run, so the call waits until Stop releases it.
  while (!returned) {
    // Either order must give false: Stop arriving before the caller enters Run, or while it waits
    // there.
    calls.Stop();
    std::this_thread::yield();
  }
  caller.join();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(calls.Run([&] { ++runs; }));
  RunCurrentEventLoop(1);
  EXPECT_EQ(runs, 0) << "the action handed in before Stop never runs";
}

}  // namespace

/*
 * Runs the event loop against a platform clock that waits and explicit advances move, so whole
 * minutes of waiting cost no real time and firing times can be compared exactly. Most tests
 * install work (timers, queued events, handed-over functions, run loop sources or watched
 * descriptors), run the loop for a stated time, then check both the returned status and what was
 * recorded. Expected times count from zero, so the tests rely on starting with the clock at 0 and
 * nothing left pending. Within one test the clock carries on from run to run, so a second run
 * starts where the first one ended.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "carbon/EventLoop.h"
#include "corefoundation/CFRunLoop.h"
#include "system/Clock.h"
#include "system/Faults.h"
#include "system/Wakeup.h"

namespace carbon = platform::carbon;
using platform::clock::kPerSecond;

namespace {

// Whole seconds are exact in a double, which is why the tests compare these readings with
// EXPECT_EQ and no tolerance.
double Seconds() { return platform::clock::ToSeconds(platform::clock::Now()); }

// A timer whose firings are recorded in seconds of platform time; each firing then runs
// the timer's action, if any.
struct RecordedTimer {
  // Absolute clock readings, not gaps between firings.
  std::vector<double> firings;
  // Runs after the firing is recorded, so firings.size() is already 1 during the first call.
  std::function<void(RecordedTimer&)> action;
  EventLoopTimerRef ref = nullptr;

  // The data pointer is the RecordedTimer that Install passed as this, so the object must stay at
  // the same address while its timer can still fire.
  static void Fire(EventLoopTimerRef timer, void* data) {
    auto self = static_cast<RecordedTimer*>(data);
    EXPECT_EQ(timer, self->ref);
    self->firings.push_back(Seconds());
    if (self->action) self->action(*self);
  }

  OSStatus Install(EventTimerInterval delay, EventTimerInterval interval) {
    return InstallEventLoopTimer(GetMainEventLoop(), delay, interval, NewEventLoopTimerUPP(Fire), this, &ref);
  }
};

TEST(EventLoopTimers, FirstAfterTheDelayThenEveryInterval) {
  RecordedTimer timer;
  ASSERT_EQ(timer.Install(5.0, 2.0), noErr);
  // Firings come at 5, 5 + 2 = 7 and 9. The next would be due at 11, past the limit, so the run
  // ends at 10 and not at the last firing.
  EXPECT_EQ(RunCurrentEventLoop(10.0), eventLoopTimedOutErr);
  EXPECT_EQ(timer.firings, (std::vector<double>{5, 7, 9}));
  EXPECT_EQ(Seconds(), 10.0);
  EXPECT_EQ(RemoveEventLoopTimer(timer.ref), noErr);
}

TEST(EventLoopTimers, IntervalZeroFiresOnceAndStaysInstalled) {
  RecordedTimer timer;
  ASSERT_EQ(timer.Install(1.0, 0), noErr);
  EXPECT_EQ(RunCurrentEventLoop(5.0), eventLoopTimedOutErr);
  EXPECT_EQ(timer.firings, std::vector<double>{1});
  // The new time counts from now: the first run ended at 5 s, so the timer fires at 5 + 2 = 7 s,
  // inside the second run, which lasts until 10 s.
  EXPECT_EQ(SetEventLoopTimerNextFireTime(timer.ref, 2.0), noErr);
  EXPECT_EQ(RunCurrentEventLoop(5.0), eventLoopTimedOutErr);
  EXPECT_EQ(timer.firings, (std::vector<double>{1, 7}));
  EXPECT_EQ(RemoveEventLoopTimer(timer.ref), noErr);
}

TEST(EventLoopTimers, RemovedInsideItsOwnCallback) {
  RecordedTimer timer;
  timer.action = [](RecordedTimer& self) {
    // The second firing is at 2 s. The loop has to cope with the timer being gone when the
    // callback returns, and the remaining four seconds must pass without a firing.
    if (self.firings.size() == 2) {
      EXPECT_EQ(RemoveEventLoopTimer(self.ref), noErr);
    }
  };
  ASSERT_EQ(timer.Install(1.0, 1.0), noErr);
  EXPECT_EQ(RunCurrentEventLoop(6.0), eventLoopTimedOutErr);
  EXPECT_EQ(timer.firings, (std::vector<double>{1, 2}));
  // The removal did not clear timer.ref, so these calls pass a stale reference and must be
  // refused.
  EXPECT_EQ(RemoveEventLoopTimer(timer.ref), paramErr);
  EXPECT_EQ(SetEventLoopTimerNextFireTime(timer.ref, 1.0), paramErr);
}

TEST(EventLoopTimers, KeepTheirBeatWhenTheLoopWasBusy) {
  RecordedTimer timer;
  timer.action = [](RecordedTimer& self) {
    // Moves the clock from 1 s to 4 s inside the callback, past the firing due at 3 s. The next
    // one comes at 5 s, on the original beat, and not at 4 + 2 = 6 s.
    if (self.firings.size() == 1) platform::clock::Advance(3 * kPerSecond);  // a long callback
  };
  ASSERT_EQ(timer.Install(1.0, 2.0), noErr);
  // The last firing is due exactly when the time runs out, at 7 s, and still has to happen.
  EXPECT_EQ(RunCurrentEventLoop(7.0), eventLoopTimedOutErr);
  EXPECT_EQ(timer.firings, (std::vector<double>{1, 5, 7})) << "the firing due at 3 s was missed, not made up";
}

TEST(EventLoopTimers, OrderOfFiringAndRescheduling) {
  RecordedTimer early, late, same, waiting;
  std::vector<const RecordedTimer*> order;
  for (RecordedTimer* timer : {&early, &late, &same, &waiting}) {
    timer->action = [&order](RecordedTimer& self) { order.push_back(&self); };
  }
  // Installed out of time order on purpose. The two timers due at 3 s fire in the order of
  // installation, and the early one, moved from 2 s to 4 s, comes last.
  ASSERT_EQ(late.Install(3.0, 0), noErr);
  ASSERT_EQ(early.Install(2.0, 0), noErr);
  ASSERT_EQ(same.Install(3.0, 0), noErr);
  ASSERT_EQ(waiting.Install(kEventDurationForever, 0), noErr);
  EXPECT_EQ(SetEventLoopTimerNextFireTime(early.ref, 4.0), noErr);

  EXPECT_EQ(RunCurrentEventLoop(10.0), eventLoopTimedOutErr);
  EXPECT_EQ(order, (std::vector<const RecordedTimer*>{&late, &same, &early}));
  EXPECT_EQ(early.firings, std::vector<double>{4});
  EXPECT_TRUE(waiting.firings.empty()) << "a negative delay waits to be set";
}

TEST(EventLoopTimers, RefusedInstallations) {
  RecordedTimer timer;
  EventLoopTimerRef ref = nullptr;
  EXPECT_EQ(InstallEventLoopTimer(nullptr, 1.0, 0, RecordedTimer::Fire, &timer, &ref), paramErr);
  EXPECT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), 1.0, 0, nullptr, &timer, &ref), paramErr);
  platform::faults::Inject("InstallEventLoopTimer", memFullErr);
  EXPECT_EQ(timer.Install(1.0, 0), memFullErr);
  // Running past the 1 s delay shows that the failed installation left no timer behind.
  EXPECT_EQ(RunCurrentEventLoop(2.0), eventLoopTimedOutErr);
  EXPECT_TRUE(timer.firings.empty());
  EXPECT_EQ(RemoveEventLoopTimer(nullptr), paramErr);
}

TEST(EventLoop, OnTheVirtualClockAnIdleLoopEnds) {
  RunApplicationEventLoop();
  EXPECT_EQ(Seconds(), 0.0) << "nothing pending and no timer: it returns as if quit";
  // With no time limit and nothing to wait for, the result is the quit status. A finite limit
  // gives the clock somewhere to go, so the next run times out at 3 s.
  EXPECT_EQ(RunCurrentEventLoop(kEventDurationForever), eventLoopQuitErr);
  EXPECT_EQ(RunCurrentEventLoop(3.0), eventLoopTimedOutErr);
  EXPECT_EQ(Seconds(), 3.0);
}

TEST(EventLoop, QuitFromInsideTheLoop) {
  RecordedTimer timer;
  timer.action = [](RecordedTimer& self) {
    if (self.firings.size() == 3) QuitApplicationEventLoop();
  };
  ASSERT_EQ(timer.Install(1.0, 1.0), noErr);
  RunApplicationEventLoop();
  EXPECT_EQ(Seconds(), 3.0);

  timer.action = [](RecordedTimer&) { EXPECT_EQ(QuitEventLoop(GetCurrentEventLoop()), noErr); };
  // The timer is still installed and the first quit is used up, so this run goes on to the firing
  // at 4 s, where the new action ends it.
  EXPECT_EQ(RunCurrentEventLoop(100.0), eventLoopQuitErr);
  EXPECT_EQ(Seconds(), 4.0);
  EXPECT_EQ(QuitEventLoop(nullptr), paramErr);
}

TEST(EventLoop, AQuitMadeBeforeEndsTheNextLoopOnly) {
  RecordedTimer timer;
  ASSERT_EQ(timer.Install(1.0, 1.0), noErr);
  // No loop is running yet, so the quit is kept for the next run. That run ends before the clock
  // moves, which is why the one after it still sees firings at 1 s and 2 s.
  QuitApplicationEventLoop();
  EXPECT_EQ(RunCurrentEventLoop(10.0), eventLoopQuitErr);
  EXPECT_TRUE(timer.firings.empty());
  EXPECT_EQ(RunCurrentEventLoop(2.0), eventLoopTimedOutErr);
  EXPECT_EQ(timer.firings, (std::vector<double>{1, 2}));
}

TEST(EventLoop, TheQuitCommandEndsTheApplicationLoop) {
  RecordedTimer timer;
  timer.action = [](RecordedTimer&) {
    EventRef quit = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeNone, &quit);
    HICommand command{0, kHICommandQuit, {nullptr, 0}};
    SetEventParameter(quit, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    // The command goes through the queue, so the loop itself must dispatch it to the application
    // target. It has to do so before the timer's next firing at 3 s, or a second entry would be
    // recorded.
    PostEventToQueue(GetMainEventQueue(), quit, kEventPriorityStandard);
    ReleaseEvent(quit);
  };
  ASSERT_EQ(timer.Install(2.0, 1.0), noErr);
  RunApplicationEventLoop();
  EXPECT_EQ(timer.firings, std::vector<double>{2});
}

class EventLoopSignals : public testing::TestWithParam<int> {};

TEST_P(EventLoopSignals, EndTheLoopAsQuitDoes) {
  int signal = GetParam();
  RecordedTimer timer;
  timer.action = [signal](RecordedTimer& self) {
    // The signal's default action would end the test process, so this works only because the loop
    // has its own handler in place while it runs.
    if (self.firings.size() == 2) std::raise(signal);
  };
  ASSERT_EQ(timer.Install(1.0, 1.0), noErr);
  RunApplicationEventLoop();
  EXPECT_EQ(timer.firings, (std::vector<double>{1, 2}));

  struct sigaction after {};
  // A null new action makes sigaction report the current one without changing it.
  sigaction(signal, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL) << "the handler is the loop's only while it runs";
}

INSTANTIATE_TEST_SUITE_P(InterruptTerminateAndHangUp, EventLoopSignals, testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST(EventLoop, OneThingAtATimeInTurn) {
  std::vector<std::string> done;
  const EventTypeSpec types[] = {{'test', 1}};
  InstallEventHandler(
      GetApplicationEventTarget(),
      [](EventHandlerCallRef, EventRef, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back("event");
        return OSStatus{noErr};
      },
      1, types, &done, nullptr);
  for (int i = 0; i < 2; ++i) {
    EventRef event = nullptr;
    CreateEvent(nullptr, 'test', 1, 0, kEventAttributeNone, &event);
    PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
    ReleaseEvent(event);
  }
  RecordedTimer timer;
  timer.action = [&done](RecordedTimer&) { done.push_back("timer"); };
  timer.Install(0, 0);
  // Joining the thread before the loop runs makes both inputs pending in a known order, so the
  // expected sequence does not depend on thread timing.
  std::thread user([&done] {
    carbon::HandToEventLoop([&done] { done.push_back("input 1"); });
    carbon::HandToEventLoop([&done] { done.push_back("input 2"); });
  });
  user.join();

  EXPECT_EQ(RunCurrentEventLoop(kEventDurationNoWait), eventLoopTimedOutErr);
  // Each kind of work gives up one item per round: event, timer, input 1 in the first, then event
  // and input 2 in the second, as the timer fires once. Draining one kind first would put both
  // events together.
  EXPECT_EQ(done, (std::vector<std::string>{"event", "timer", "input 1", "event", "input 2"}));
  EXPECT_EQ(Seconds(), 0.0);
}

TEST(EventLoop, PerformsTheSignalledRunLoopSources) {
  std::vector<double> performed;
  // The zeroed context has no retain or release callbacks, so performed must outlive the source
  // that points to it.
  CFRunLoopSourceContext context{};
  context.info = &performed;
  context.perform = [](void* info) { static_cast<std::vector<double>*>(info)->push_back(Seconds()); };
  CFRunLoopSourceRef source = CFRunLoopSourceCreate(nullptr, 0, &context);
  ASSERT_NE(source, nullptr);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);

  std::thread([source] { CFRunLoopSourceSignal(source); }).join();
  RunApplicationEventLoop();
  EXPECT_EQ(performed, std::vector<double>{0}) << "a source signalled before the loop ran";

  RecordedTimer timer;
  // Performing the source used up the first signal, so a second entry needs this new one, sent at
  // 2 s.
  timer.action = [source](RecordedTimer&) { CFRunLoopSourceSignal(source); };
  ASSERT_EQ(timer.Install(2.0, 0), noErr);
  EXPECT_EQ(RunCurrentEventLoop(5.0), eventLoopTimedOutErr);
  EXPECT_EQ(performed, (std::vector<double>{0, 2}));

  CFRunLoopSourceInvalidate(source);
  CFRelease(source);
}


// A pipe whose read end the loop watches; each callback records what it read.
class EventLoopDescriptors : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(ends), 0); }
  void TearDown() override {
    // Stops the watch before the close, because the system may give the same descriptor number to
    // the next file opened.
    carbon::StopWatchingDescriptor(ends[0]);
    for (int end : ends) {
      if (end >= 0) close(end);
    }
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void Write(const std::string& text) { ASSERT_EQ(write(ends[1], text.data(), text.size()), ssize_t(text.size())); }
  void CloseWriteEnd() {
    close(ends[1]);
    // Marks the end as closed so that TearDown does not close the number a second time.
    ends[1] = -1;
  }
  // Reads what is there; "EOF" when the write end is closed.
  std::string ReadAll() {
    // One read of at most 64 bytes. It would block on an empty pipe whose write end is open, so
    // call it once input is known to be there. A read error also gives "EOF".
    char buffer[64];
    ssize_t count = read(ends[0], buffer, sizeof buffer);
    return count > 0 ? std::string(buffer, count) : "EOF";
  }

  int ends[2] = {-1, -1};
  std::vector<std::string> reads;
};

TEST_F(EventLoopDescriptors, InputRunsTheCallbackOnTheLoop) {
  carbon::WatchDescriptor(ends[0], [this] { reads.push_back(ReadAll()); });
  EXPECT_EQ(RunCurrentEventLoop(kEventDurationNoWait), eventLoopTimedOutErr);
  EXPECT_TRUE(reads.empty()) << "no input, no call";

  Write("abc");
  EXPECT_EQ(RunCurrentEventLoop(kEventDurationNoWait), eventLoopTimedOutErr);
  EXPECT_EQ(reads, std::vector<std::string>{"abc"});

  RecordedTimer timer;
  timer.action = [this](RecordedTimer&) { Write("from the timer"); };
  ASSERT_EQ(timer.Install(2.0, 0), noErr);
  EXPECT_EQ(RunCurrentEventLoop(5.0), eventLoopTimedOutErr);
  EXPECT_EQ(reads, (std::vector<std::string>{"abc", "from the timer"}));
  EXPECT_EQ(RemoveEventLoopTimer(timer.ref), noErr);
}

TEST_F(EventLoopDescriptors, InputWakesTheWaitWithoutMovingTheClock) {
  platform::wakeup::Watch(ends[0]);
  Write("x");
  // WaitUntil takes an absolute time and returns true when input ended the wait early, false when
  // the clock reached that time.
  EXPECT_TRUE(platform::wakeup::WaitUntil(10 * kPerSecond));
  EXPECT_EQ(Seconds(), 0.0);
  EXPECT_FALSE(platform::wakeup::WaitUntil(10 * kPerSecond)) << "input already reported is left out until taken";
  EXPECT_EQ(Seconds(), 10.0);

  auto ready = platform::wakeup::TakeReady();
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].fd, ends[0]);
  EXPECT_FALSE(ready[0].closed);
  EXPECT_EQ(platform::wakeup::TakeReady().size(), 1u) << "still unread: reported again";
  platform::wakeup::Unwatch(ends[0]);
  EXPECT_TRUE(platform::wakeup::TakeReady().empty());
  EXPECT_FALSE(platform::wakeup::WaitUntil(20 * kPerSecond));
}

TEST_F(EventLoopDescriptors, AHangUpIsReportedToo) {
  carbon::WatchDescriptor(ends[0], [this] {
    reads.push_back(ReadAll());
    // A pipe at its end stays readable, so without this the callback would be called again and
    // again.
    if (reads.back() == "EOF") carbon::StopWatchingDescriptor(ends[0]);
  });
  Write("last");
  CloseWriteEnd();
  EXPECT_EQ(RunCurrentEventLoop(1.0), eventLoopTimedOutErr);
  EXPECT_EQ(reads, (std::vector<std::string>{"last", "EOF"})) << "once stopped, never called again";
}

TEST_F(EventLoopDescriptors, ReplacedAndStoppedCallbacks) {
  std::vector<std::string> calls;
  carbon::WatchDescriptor(ends[0], [&calls] { calls.push_back("first"); });
  carbon::WatchDescriptor(ends[0], [&calls, this] {
    calls.push_back("second " + ReadAll());
  });
  Write("1");
  RunCurrentEventLoop(kEventDurationNoWait);
  EXPECT_EQ(calls, std::vector<std::string>{"second 1"});

  carbon::StopWatchingDescriptor(ends[0]);
  // This text stays unread in the pipe, so the later runs have input ready and would show a
  // callback that was still being watched for.
  Write("2");
  RunCurrentEventLoop(kEventDurationNoWait);
  EXPECT_EQ(calls, std::vector<std::string>{"second 1"});
  carbon::WatchDescriptor(-1, [&calls] { calls.push_back("never"); });
  carbon::WatchDescriptor(ends[0], nullptr);
  RunCurrentEventLoop(kEventDurationNoWait);
  EXPECT_EQ(calls, std::vector<std::string>{"second 1"}) << "a bad descriptor or no callback watches nothing";
}

TEST_F(EventLoopDescriptors, ADescriptorClosedWhileWatchedIsReportedOnceAndForgotten) {
  int calls = 0;
  carbon::WatchDescriptor(ends[0], [&calls] { ++calls; });
  close(ends[0]);
  EXPECT_EQ(RunCurrentEventLoop(1.0), eventLoopTimedOutErr);
  ends[0] = -1;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Seconds(), 1.0) << "and the loop sleeps again";
}

TEST_F(EventLoopDescriptors, InTurnWithTheOtherWork) {
  std::vector<std::string> done;
  carbon::WatchDescriptor(ends[0], [&done, this] { done.push_back("input " + ReadAll()); });
  // The work runs before the descriptor is read, so its "b" joins the waiting "a" and one callback
  // takes both. The other order would give "input a", "work", "input b".
  carbon::HandToEventLoop([&done, this] {
    done.push_back("work");
    Write("b");
  });
  Write("a");
  EXPECT_EQ(RunCurrentEventLoop(kEventDurationNoWait), eventLoopTimedOutErr);
  EXPECT_EQ(done, (std::vector<std::string>{"work", "input ab"}));
}

}  // namespace

/*
 * Checks when run loop sources are scheduled, performed, cancelled and released. Each Probe
 * supplies the callbacks of one source and writes what happens to a journal shared by the fixture,
 * so the tests can compare the order of events across sources. A signal only marks a source; its
 * callback runs in a later pass, made by PerformSignalledSources for the default mode or by
 * CFRunLoopRunInMode for a named one. Every source has to be released by the end of its test,
 * because TearDown expects none alive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corefoundation/CoreFoundation.h"
#include "system/Clock.h"
#include "system/LiveObjects.h"

using platform::runloop::PerformSignalledSources;

namespace {

// A source whose callbacks note what happens to it.
struct Probe {
  std::string name;
  // Borrowed from the fixture and shared by its probes, so entries from different sources appear
  // in the order they happened.
  std::vector<std::string>* journal;
  // References to this probe now held through the context callbacks. It returns to 0 once the
  // source has been destroyed.
  int retained = 0;
  // Not an owning reference: the caller of Create releases the source, and this pointer is not
  // cleared when that happens.
  CFRunLoopSourceRef source = nullptr;
  Probe* signalOnPerform = nullptr;
  CFRunLoopSourceRef removeOnPerform = nullptr;  // from the default mode

  void Note(const std::string& what) const { journal->push_back(name + " " + what); }

  // The caller owns the returned source. The context is a local that ends with this call, so the
  // source works from its own copy, but info still points at the probe, which must outlive the
  // source.
  CFRunLoopSourceRef Create(CFIndex order = 0) {
    CFRunLoopSourceContext context{};
    context.info = this;
    context.retain = [](const void* info) -> const void* {
      ++static_cast<Probe*>(const_cast<void*>(info))->retained;
      return info;
    };
    context.release = [](const void* info) { --static_cast<Probe*>(const_cast<void*>(info))->retained; };
    context.schedule = [](void* info, CFRunLoopRef, CFStringRef mode) {
      static_cast<Probe*>(info)->Note("scheduled in " + platform::cf::ToUTF8(mode));
    };
    context.cancel = [](void* info, CFRunLoopRef, CFStringRef mode) {
      static_cast<Probe*>(info)->Note("cancelled in " + platform::cf::ToUTF8(mode));
    };
    context.perform = [](void* info) {
      auto* probe = static_cast<Probe*>(info);
      // Noted before the optional actions, so that a cancellation caused by this perform comes
      // after it in the journal.
      probe->Note("performed");
      if (probe->signalOnPerform) CFRunLoopSourceSignal(probe->signalOnPerform->source);
      if (probe->removeOnPerform) {
        CFRunLoopRemoveSource(CFRunLoopGetCurrent(), probe->removeOnPerform, kCFRunLoopDefaultMode);
      }
    };
    source = CFRunLoopSourceCreate(nullptr, order, &context);
    return source;
  }
};

class CFRunLoopTest : public testing::Test {
 protected:
  std::vector<std::string> journal;
  Probe first{"first", &journal};
  Probe second{"second", &journal};

  // Runs after each test body. A source still held by the run loop would be counted here, so a
  // test must remove or invalidate what it added as well as release its own reference.
  void TearDown() override {
    EXPECT_EQ(platform::live::Count("CFRunLoopSource"), 0u);
    EXPECT_EQ(first.retained, 0);
    EXPECT_EQ(second.retained, 0);
    EXPECT_EQ(platform::live::Misuses(), 0u);
  }
};

}  // namespace

TEST_F(CFRunLoopTest, ASignalledSourceIsPerformedOnceWhenAdded) {
  CFRunLoopSourceRef source = first.Create();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(first.retained, 1);
  EXPECT_EQ(CFRunLoopGetCurrent(), CFRunLoopGetMain());

  CFRunLoopSourceSignal(source);
  // The signal is kept, not lost: the first pass after the addition performs the source.
  EXPECT_FALSE(PerformSignalledSources()) << "not before it is added";
  EXPECT_TRUE(journal.empty());

  CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
  EXPECT_TRUE(CFRunLoopContainsSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode));
  EXPECT_EQ(CFGetRetainCount(source), 2) << "the run loop holds it";
  EXPECT_TRUE(PerformSignalledSources()) << "the signal waited for the addition";
  EXPECT_FALSE(PerformSignalledSources()) << "performed once per signal";
  CFRunLoopSourceSignal(source);
  CFRunLoopSourceSignal(source);
  EXPECT_TRUE(PerformSignalledSources());
  EXPECT_FALSE(PerformSignalledSources()) << "two signals before a pass are one perform";

  CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
  EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode));
  CFRunLoopSourceSignal(source);
  EXPECT_FALSE(PerformSignalledSources()) << "removed";
  CFRelease(source);

  // The two performs come from the signal sent before the addition and from the pair of signals
  // merged into one. The signal after the removal adds nothing.
  EXPECT_EQ(journal, (std::vector<std::string>{"first scheduled in kCFRunLoopDefaultMode", "first performed",
                                               "first performed", "first cancelled in kCFRunLoopDefaultMode"}));
}

TEST_F(CFRunLoopTest, SourcesRunByOrderAndEachOncePerPass) {
  // The source with the higher order is added and signalled first, so neither sequence can explain
  // the expected result: order 1 runs before order 5.
  CFRunLoopSourceRef late = first.Create(5);
  CFRunLoopSourceRef early = second.Create(1);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), late, kCFRunLoopDefaultMode);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), early, kCFRunLoopDefaultMode);
  first.signalOnPerform = &first;  // signals itself again while performed
  // Drops the "scheduled" notes, leaving only what the passes write.
  journal.clear();

  CFRunLoopSourceSignal(late);
  CFRunLoopSourceSignal(early);
  EXPECT_TRUE(PerformSignalledSources());
  EXPECT_EQ(journal, (std::vector<std::string>{"second performed", "first performed"}));
  EXPECT_TRUE(PerformSignalledSources()) << "its new signal waits for the next pass";
  // The third entry is first performing again. That perform signalled it once more, so it is
  // invalidated below with a signal still pending.
  EXPECT_EQ(journal.size(), 3u);

  CFRunLoopSourceInvalidate(late);
  EXPECT_FALSE(CFRunLoopSourceIsValid(late));
  EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetCurrent(), late, kCFRunLoopDefaultMode));
  EXPECT_EQ(journal.back(), "first cancelled in kCFRunLoopDefaultMode");
  CFRunLoopSourceSignal(late);
  EXPECT_FALSE(PerformSignalledSources()) << "an invalid source is never performed";
  // Adding an invalid source has no effect, so the run loop takes no new reference.
  CFRunLoopAddSource(CFRunLoopGetCurrent(), late, kCFRunLoopDefaultMode);
  EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetCurrent(), late, kCFRunLoopDefaultMode));

  // Makes the run loop give up its reference. The release below then drops the last one.
  CFRunLoopSourceInvalidate(early);
  CFRelease(late);
  CFRelease(early);
}

TEST_F(CFRunLoopTest, ASourceRemovedByAnEarlierPerformIsSkipped) {
  CFRunLoopSourceRef remover = first.Create(0);
  CFRunLoopSourceRef removed = second.Create(1);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), remover, kCFRunLoopDefaultMode);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), removed, kCFRunLoopDefaultMode);
  CFRelease(removed);  // now only the run loop holds it
  first.removeOnPerform = removed;
  journal.clear();

  // Both are signalled before the pass, so removed is already due when remover, with the lower
  // order, takes it out. The run loop held its last reference, so the pass must cope with a source
  // destroyed while it is under way.
  CFRunLoopSourceSignal(removed);
  CFRunLoopSourceSignal(remover);
  EXPECT_TRUE(PerformSignalledSources());
  EXPECT_EQ(journal, (std::vector<std::string>{"first performed", "second cancelled in kCFRunLoopDefaultMode"}));
  EXPECT_EQ(second.retained, 0) << "released once no one held it";

  CFRunLoopSourceInvalidate(remover);
  CFRelease(remover);
}

TEST_F(CFRunLoopTest, RunInModePerformsWaitsAndTimesOut) {
  CFStringRef otherMode = CFSTR("OtherMode");
  EXPECT_EQ(CFRunLoopRunInMode(otherMode, 1.0, false), kCFRunLoopRunFinished) << "a mode without sources";

  CFRunLoopSourceRef source = first.Create();
  CFRunLoopAddSource(CFRunLoopGetCurrent(), source, otherMode);
  journal.clear();
  CFRunLoopSourceSignal(source);
  // The pending signal survives this pass and is used up by the run in otherMode below.
  EXPECT_FALSE(PerformSignalledSources()) << "only the default mode's sources";

  platform::clock::Time start = platform::clock::Now();
  EXPECT_EQ(CFRunLoopRunInMode(otherMode, 10.0, true), kCFRunLoopRunHandledSource);
  // The comparison has no tolerance, so it needs a clock that stands still while code merely
  // executes. The run below must then advance it by exactly 2.5 seconds.
  EXPECT_EQ(platform::clock::Now(), start) << "returned after the source without waiting";
  EXPECT_EQ(journal, (std::vector<std::string>{"first performed"}));

  // Nothing is signalled, so the run waits out its full time. It does not report itself finished,
  // because the mode still contains a source.
  EXPECT_EQ(CFRunLoopRunInMode(otherMode, 2.5, false), kCFRunLoopRunTimedOut);
  EXPECT_EQ(platform::clock::Now() - start, platform::clock::FromSeconds(2.5));

  CFRunLoopSourceSignal(source);
  // Even with no time allowed the signalled source is performed. The result is still a timeout,
  // since the last argument does not ask to return after a source is handled.
  EXPECT_EQ(CFRunLoopRunInMode(otherMode, 0, false), kCFRunLoopRunTimedOut) << "one pass, then the time is up";
  EXPECT_EQ(journal.size(), 2u);

  CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source, otherMode);
  // With its only source removed the mode is empty again, and the run finishes instead of waiting.
  EXPECT_EQ(CFRunLoopRunInMode(otherMode, 1.0, false), kCFRunLoopRunFinished);
  CFRelease(source);
}

TEST_F(CFRunLoopTest, OnlyVersionZeroSourcesAreMade) {
  CFRunLoopSourceContext context{};
  // Any other version is refused with null, and so is a missing context. TearDown then confirms
  // that no source was left behind.
  context.version = 1;
  EXPECT_EQ(CFRunLoopSourceCreate(nullptr, 0, &context), nullptr);
  EXPECT_EQ(CFRunLoopSourceCreate(nullptr, 0, nullptr), nullptr);
}

/*
 * Keeps a list of sources for each mode, which threads signal and the main thread performs.
 * CFRunLoopSourceSignal sets a flag on the source and wakes the loop; CFRunLoopRunInMode or
 * PerformSignalledSources then makes a pass over one mode, which takes the flags and calls the
 * perform callbacks. A source has to be added in a mode before a pass over that mode can perform
 * it, and until then its signal waits on the source. The C functions resolve their references
 * first and do nothing, or return a failure value, when one does not resolve.
 */
#include "corefoundation/CFRunLoop.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include "corefoundation/CFRuntime.h"
#include "corefoundation/CFString.h"
#include "system/Clock.h"
#include "system/Faults.h"
#include "system/Wakeup.h"

const CFStringRef kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");

namespace platform::cf {
namespace {

class RunLoopSource final : public Object {
 public:
  static constexpr CFTypeID kTypeID = kRunLoopSourceTypeID;

  RunLoopSource(CFIndex order, const CFRunLoopSourceContext& context)
      : Object(kTypeID, "CFRunLoopSource"), order(order), context(context) {
    // The pointer that retain returns replaces the caller's, so the later callbacks, release
    // included, get the retained one. The parameter hides the member here, hence this->context.
    if (context.retain) this->context.info = const_cast<void*>(context.retain(context.info));
  }

  ~RunLoopSource() override {
    if (context.release) context.release(context.info);
  }

  bool Equals(const Object& other) const override {
    const auto& source = static_cast<const RunLoopSource&>(other);
    // The info pointers are compared only when both sources share a perform function, since this
    // source's equal callback is about to read the other's info.
    return context.equal && context.perform == source.context.perform &&
           context.equal(context.info, source.context.info);
  }

  CFHashCode Hash() const override { return context.hash ? context.hash(context.info) : Object::Hash(); }

  std::string Describe() const override {
    CFStringRef description = context.copyDescription ? context.copyDescription(context.info) : nullptr;
    if (!description) return Object::Describe();
    return TakeText(description);
  }

  const CFIndex order;
  CFRunLoopSourceContext context;
  bool valid = true;
  std::atomic<bool> signalled = false;  // set from any thread, taken by the main thread
};

// The main thread's run loop: the sources added in each mode, each mode's in the order of
// their addition. Only the main thread adds, removes and performs.
class RunLoop final : public Object {
 public:
  static constexpr CFTypeID kTypeID = kRunLoopTypeID;

  RunLoop() : Object(kTypeID, "CFRunLoop") {}

  std::vector<RunLoopSource*>* SourcesIn(const std::u16string& mode) {
    auto found = modes.find(mode);
    return found == modes.end() ? nullptr : &found->second;
  }

  bool Contains(const std::u16string& mode, RunLoopSource* source) {
    std::vector<RunLoopSource*>* sources = SourcesIn(mode);
    return sources && std::find(sources->begin(), sources->end(), source) != sources->end();
  }

  void Add(const std::u16string& mode, CFStringRef modeName, RunLoopSource* source) {
    // A second addition in the same mode changes nothing, so each mode holds one reference to a
    // source and Remove has one to give back.
    if (!source->valid || Contains(mode, source)) return;
    CFRetain(source);
    modes[mode].push_back(source);
    if (source->context.schedule) source->context.schedule(source->context.info, Ref(), modeName);
    // A signal sent before the source was in this mode woke a loop that could not find it here;
    // waking again brings on a pass that can.
    if (source->signalled) wakeup::Signal();
  }

  void Remove(const std::u16string& mode, CFStringRef modeName, RunLoopSource* source) {
    std::vector<RunLoopSource*>* sources = SourcesIn(mode);
    if (!sources) return;
    auto found = std::find(sources->begin(), sources->end(), source);
    if (found == sources->end()) return;
    sources->erase(found);
    // An empty list is dropped, so a null result from SourcesIn means that the mode has no
    // sources. CFRunLoopRunInMode relies on this to finish.
    if (sources->empty()) modes.erase(mode);
    if (source->context.cancel) source->context.cancel(source->context.info, Ref(), modeName);
    // Released last, because this may be the final reference and the cancel callback above still
    // needs the context.
    CFRelease(source);
  }

  void RemoveEverywhere(RunLoopSource* source) {
    // The mode names are copied first: Remove can erase entries of the map, and cancel callbacks
    // can change it too, which would break a loop running over it.
    std::vector<std::u16string> holding;
    for (auto& [mode, sources] : modes) {
      if (std::find(sources.begin(), sources.end(), source) != sources.end()) holding.push_back(mode);
    }
    for (const std::u16string& mode : holding) {
      CFStringRef modeName = NewString(mode);
      Remove(mode, modeName, source);
      CFRelease(modeName);
    }
  }

  // Performs each source of the mode that is signalled when the pass begins, once, lowest
  // order first; a source that an earlier perform removed or invalidated is skipped.
  bool PerformSignalled(const std::u16string& mode) {
    std::vector<RunLoopSource*>* sources = SourcesIn(mode);
    if (!sources) return false;
    // A snapshot of the signalled sources. From here on the mode's own list is not walked, because
    // a perform callback may add or remove sources, or erase the list itself.
    std::vector<RunLoopSource*> due;
    for (RunLoopSource* source : *sources) {
      if (source->signalled) due.push_back(source);
    }
    // The sort is stable, so equal orders keep the order of addition: orders 2, 0, 2 run as 0,
    // then the first 2, then the second.
    std::stable_sort(due.begin(), due.end(),
                     [](const RunLoopSource* a, const RunLoopSource* b) { return a->order < b->order; });
    // All are retained before the first perform, since one callback may drop the last reference to
    // a source still waiting its turn.
    for (RunLoopSource* source : due) CFRetain(source);
    bool performed = false;
    for (RunLoopSource* source : due) {
      // The flag is taken last, so a source that has left the mode keeps its signal for a later
      // addition. It is cleared before the callback runs, so a source that signals itself while
      // performing is due again in the next pass.
      if (source->valid && Contains(mode, source) && source->signalled.exchange(false)) {
        performed = true;
        if (source->context.perform) source->context.perform(source->context.info);
      }
      CFRelease(source);
    }
    return performed;
  }

  CFRunLoopRef Ref() { return RefOf<CFRunLoopRef>(this); }

 private:
  std::map<std::u16string, std::vector<RunLoopSource*>> modes;
};

RunLoop& TheRunLoop() {
  // Created on first use and published as a constant, so a caller's unbalanced CFRelease cannot
  // destroy it.
  static RunLoop* runLoop = [] {
    auto* created = new RunLoop();
    PublishConstant(created);
    return created;
  }();
  return *runLoop;
}

RunLoopSource* SourceOf(CFRunLoopSourceRef source) { return Resolve<RunLoopSource>(source); }

// The longest single wait, so that a wait of years stays within the clock's range.
constexpr clock::Time kLongestWait = 3600 * clock::kPerSecond;
constexpr CFTimeInterval kLongestRun = 1e9;  // seconds; longer runs are as good as endless

}  // namespace
}  // namespace platform::cf

namespace runtime = platform::cf;
namespace platformClock = platform::clock;

CFTypeID CFRunLoopGetTypeID() { return runtime::kRunLoopTypeID; }
CFTypeID CFRunLoopSourceGetTypeID() { return runtime::kRunLoopSourceTypeID; }

CFRunLoopRef CFRunLoopGetCurrent() { return runtime::TheRunLoop().Ref(); }
CFRunLoopRef CFRunLoopGetMain() { return runtime::TheRunLoop().Ref(); }

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
  runtime::RunLoop* runLoop = runtime::Resolve<runtime::RunLoop>(rl);
  runtime::RunLoopSource* found = runtime::SourceOf(source);
  const std::u16string* modeText = runtime::TextOf(mode);
  if (runLoop && found && modeText) runLoop->Add(*modeText, mode, found);
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
  runtime::RunLoop* runLoop = runtime::Resolve<runtime::RunLoop>(rl);
  runtime::RunLoopSource* found = runtime::SourceOf(source);
  const std::u16string* modeText = runtime::TextOf(mode);
  if (runLoop && found && modeText) runLoop->Remove(*modeText, mode, found);
}

Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
  runtime::RunLoop* runLoop = runtime::Resolve<runtime::RunLoop>(rl);
  runtime::RunLoopSource* found = runtime::SourceOf(source);
  const std::u16string* modeText = runtime::TextOf(mode);
  return runLoop && found && modeText && runLoop->Contains(*modeText, found);
}

void CFRunLoopWakeUp(CFRunLoopRef rl) {
  if (runtime::Resolve<runtime::RunLoop>(rl)) platform::wakeup::Signal();
}

SInt32 CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
  const std::u16string* modeText = runtime::TextOf(mode);
  if (!modeText) return kCFRunLoopRunFinished;
  runtime::RunLoop& runLoop = runtime::TheRunLoop();
  // Negative seconds become 0, which still allows one pass before the run times out.
  platformClock::Time deadline =
      platformClock::Now() + platformClock::FromSeconds(std::clamp(seconds, 0.0, runtime::kLongestRun));
  for (;;) {
    // Checked on every round, because a perform callback may have removed the mode's last source.
    if (!runLoop.SourcesIn(*modeText)) return kCFRunLoopRunFinished;
    if (runLoop.PerformSignalled(*modeText) && returnAfterSourceHandled) return kCFRunLoopRunHandledSource;
    platformClock::Time now = platformClock::Now();
    if (now >= deadline) return kCFRunLoopRunTimedOut;
    // Waking early is harmless, as the loop just looks again. A run of 10000 seconds without
    // signals waits 3600, 3600 and then 2800 seconds.
    platform::wakeup::WaitUntil(std::min(deadline, now + runtime::kLongestWait));
  }
}

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order, CFRunLoopSourceContext* context) {
  if (platform::faults::Check("CFRunLoopSourceCreate") || !context || context->version != 0) return nullptr;
  auto* source = new runtime::RunLoopSource(order, *context);
  // Publish returns an untyped pointer to the Object base, so it is cast back to Object and not to
  // RunLoopSource.
  return runtime::RefOf<CFRunLoopSourceRef>(static_cast<const runtime::Object*>(runtime::Publish(source)));
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
  runtime::RunLoopSource* found = runtime::SourceOf(source);
  if (!found || !found->valid) return;
  // The flag is set before the wake-up, so that the woken thread finds it.
  found->signalled = true;
  platform::wakeup::Signal();
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
  runtime::RunLoopSource* found = runtime::SourceOf(source);
  if (!found || !found->valid) return;
  // Cleared before the removals, so a cancel callback that invalidates the source again returns at
  // once, and one that tries to add it back is refused.
  found->valid = false;
  CFRetain(source);  // the run loop's references may be the last ones
  runtime::TheRunLoop().RemoveEverywhere(found);
  CFRelease(source);
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source) {
  runtime::RunLoopSource* found = runtime::SourceOf(source);
  return found && found->valid;
}

namespace platform::runloop {

// One pass without waiting; a source signalled again by its own callback is left for the next
// call.
bool PerformSignalledSources() {
  const std::u16string* mode = cf::TextOf(kCFRunLoopDefaultMode);
  return mode && cf::TheRunLoop().PerformSignalled(*mode);
}

}  // namespace platform::runloop

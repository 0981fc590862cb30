#include "carbon/EventLoop.h"

#include <semaphore.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "carbon/References.h"
#include "corefoundation/CFRunLoop.h"
#include "system/Clock.h"
#include "system/Faults.h"
#include "system/Wakeup.h"

using platform::clock::Time;

struct OpaqueEventLoopRef {};

namespace {

OpaqueEventLoopRef mainLoop;

// The longest the loop sleeps at a time when it has no timer to wait for.
constexpr Time kLongestSleep = 3600 * platform::clock::kPerSecond;

struct Timer {
  EventLoopTimerUPP proc;
  void* data;
  std::optional<Time> fireAt;  // none: waiting to be set
  Time interval;               // 0: fires once
};

platform::carbon::References<EventLoopTimerRef, Timer>& Timers() {
  static platform::carbon::References<EventLoopTimerRef, Timer> timers;
  return timers;
}

std::optional<Time> FireTimeAfter(EventTimerInterval delay) {
  if (delay < 0) return std::nullopt;
  return platform::clock::Now() + platform::clock::FromSeconds(delay);
}

// The earliest armed timer, the first installed among equals.
std::optional<std::pair<EventLoopTimerRef, Time>> NextTimer() {
  std::optional<std::pair<EventLoopTimerRef, Time>> next;
  Timers().ForEach([&](EventLoopTimerRef ref, const Timer& timer) {
    if (timer.fireAt && (!next || *timer.fireAt < next->second)) next = {ref, *timer.fireAt};
  });
  return next;
}

bool FireDueTimer() {
  auto next = NextTimer();
  Time now = platform::clock::Now();
  if (!next || next->second > now) return false;
  auto timer = Timers().Share(next->first);  // alive through its callback, even when removed there
  std::optional<Time> scheduled;
  if (timer->interval > 0) scheduled = next->second + timer->interval;
  timer->fireAt = scheduled;
  timer->proc(next->first, timer->data);
  // Unless the callback set another time, the next firing is the first beat still to come.
  now = platform::clock::Now();
  if (scheduled && timer->fireAt == scheduled && *scheduled <= now) {
    timer->fireAt = *scheduled + ((now - *scheduled) / timer->interval + 1) * timer->interval;
  }
  return true;
}

std::mutex handedInMutex;
std::deque<std::function<void()>> handedIn;

bool RunHandedInWork() {
  std::function<void()> work;
  {
    std::lock_guard<std::mutex> hold(handedInMutex);
    if (handedIn.empty()) return false;
    work = std::move(handedIn.front());
    handedIn.pop_front();
  }
  work();
  return true;
}

// The callbacks of the watched descriptors; shared, so that a callback that stops watching its
// own descriptor stays alive until it returns.
std::map<int, std::shared_ptr<std::function<void()>>>& DescriptorCallbacks() {
  static std::map<int, std::shared_ptr<std::function<void()>>> callbacks;
  return callbacks;
}

// Runs the callback of each descriptor that is ready, once each.
bool RunReadyDescriptors() {
  bool worked = false;
  for (const auto& ready : platform::wakeup::TakeReady()) {
    auto found = DescriptorCallbacks().find(ready.fd);
    if (found == DescriptorCallbacks().end()) continue;
    auto callback = found->second;
    if (ready.closed) DescriptorCallbacks().erase(found);
    (*callback)();
    worked = true;
  }
  return worked;
}

// Steps added from outside (a front end's own loop), in the order added.
std::map<int, std::function<bool()>>& AddedSteps() {
  static std::map<int, std::function<bool()>> steps;
  return steps;
}

bool RunAddedSteps() {
  bool worked = false;
  auto steps = AddedSteps();  // a step may remove itself
  for (auto& [id, step] : steps) worked = step() || worked;
  return worked;
}

bool quitRequested = false;
volatile std::sig_atomic_t quitSignalled = 0;
volatile std::sig_atomic_t lastQuitSignal = 0;

bool TakeQuit() {
  if (!quitRequested && quitSignalled == 0) return false;
  quitRequested = false;
  quitSignalled = 0;
  return true;
}

// A signal handler may only do what is safe there: it sets the flag, which the loop reads at
// its next step, and posts a semaphore, whose watcher thread wakes a sleeping loop.
sem_t signalArrived;

void OnQuitSignal(int signal) {
  quitSignalled = 1;
  lastQuitSignal = signal;
  sem_post(&signalArrived);
}

void StartSignalWatcher() {
  static std::once_flag started;
  std::call_once(started, [] {
    sem_init(&signalArrived, 0, 0);
    std::thread([] {
      for (;;) {
        if (sem_wait(&signalArrived) == 0) platform::wakeup::Signal();
      }
    }).detach();
  });
}

// SIGINT, SIGTERM and SIGHUP (a closed terminal, the end of the login session) end the loop
// while it runs, so the process's exit steps run; what was installed before comes back after.
class QuitOnSignals {
 public:
  QuitOnSignals() {
    StartSignalWatcher();
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &saved[i]);
  }
  ~QuitOnSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved[i], nullptr);
  }
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved[std::size(kSignals)] {};
};

enum class Ending { Quit, TimedOut };

// The steps of one pass, each doing at most one piece of work (the run-loop sources: each
// signalled one once) and telling whether it did any.
bool (*const kSteps[])() = {platform::carbon::DispatchQueuedEvent, FireDueTimer,
                            platform::runloop::PerformSignalledSources, RunHandedInWork, RunReadyDescriptors,
                            RunAddedSteps};

Ending Run(std::optional<Time> deadline) {
  QuitOnSignals signals;
  for (;;) {
    bool worked = false;
    for (auto step : kSteps) {
      if (TakeQuit()) return Ending::Quit;
      worked = step() || worked;
    }
    if (TakeQuit()) return Ending::Quit;
    // Work that is ready at the end of the time is still done; work that keeps coming does
    // not hold the loop past it.
    Time now = platform::clock::Now();
    if (deadline && (worked ? now > *deadline : now >= *deadline)) return Ending::TimedOut;
    if (worked) continue;
    auto next = NextTimer();
    if (platform::clock::IsVirtual() && !next && !deadline) {
      if (!platform::wakeup::WaitUntil(now)) return Ending::Quit;  // nothing can ever arrive
      continue;
    }
    Time wakeAt = now + kLongestSleep;
    if (next) wakeAt = std::min(wakeAt, next->second);
    if (deadline) wakeAt = std::min(wakeAt, *deadline);
    platform::wakeup::WaitUntil(wakeAt);
  }
}

}  // namespace

EventLoopRef GetMainEventLoop() { return &mainLoop; }

EventLoopRef GetCurrentEventLoop() { return &mainLoop; }

void RunApplicationEventLoop() { Run(std::nullopt); }

void QuitApplicationEventLoop() { quitRequested = true; }

OSStatus RunCurrentEventLoop(EventTimeout inTimeout) {
  std::optional<Time> deadline;
  if (inTimeout >= 0) deadline = platform::clock::Now() + platform::clock::FromSeconds(inTimeout);
  return Run(deadline) == Ending::Quit ? eventLoopQuitErr : eventLoopTimedOutErr;
}

OSStatus QuitEventLoop(EventLoopRef inEventLoop) {
  if (inEventLoop != &mainLoop) return paramErr;
  quitRequested = true;
  return noErr;
}

EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr userRoutine) { return userRoutine; }

void DisposeEventLoopTimerUPP(EventLoopTimerUPP) {}

OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc, void* inTimerData,
                               EventLoopTimerRef* outTimer) {
  if (inEventLoop != &mainLoop || inTimerProc == nullptr) return paramErr;
  if (auto status = platform::faults::Check("InstallEventLoopTimer")) return *status;
  Time interval = inInterval > 0 ? platform::clock::FromSeconds(inInterval) : 0;
  EventLoopTimerRef timer = Timers().Add(Timer{inTimerProc, inTimerData, FireTimeAfter(inFireDelay), interval});
  if (outTimer != nullptr) *outTimer = timer;
  return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer) {
  if (Timers().Find(inTimer) == nullptr) return paramErr;
  if (auto status = platform::faults::Check("RemoveEventLoopTimer", inTimer)) return *status;
  Timers().Remove(inTimer);
  return noErr;
}

OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef inTimer, EventTimerInterval inNextFire) {
  Timer* timer = Timers().Find(inTimer);
  if (timer == nullptr) return paramErr;
  if (auto status = platform::faults::Check("SetEventLoopTimerNextFireTime", inTimer)) return *status;
  timer->fireAt = FireTimeAfter(inNextFire);
  return noErr;
}

namespace platform::carbon {

void HandToEventLoop(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> hold(handedInMutex);
    handedIn.push_back(std::move(work));
  }
  platform::wakeup::Signal();
}

void WatchDescriptor(int fd, std::function<void()> onReady, short events) {
  if (fd < 0 || !onReady) return;
  DescriptorCallbacks()[fd] = std::make_shared<std::function<void()>>(std::move(onReady));
  platform::wakeup::Watch(fd, events);
}

int AddLoopStep(std::function<bool()> step) {
  static int last = 0;
  AddedSteps()[++last] = std::move(step);
  return last;
}

void RemoveLoopStep(int id) { AddedSteps().erase(id); }

int QuitSignal() { return lastQuitSignal; }

void StopWatchingDescriptor(int fd) {
  if (DescriptorCallbacks().erase(fd) > 0) platform::wakeup::Unwatch(fd);
}

}  // namespace platform::carbon

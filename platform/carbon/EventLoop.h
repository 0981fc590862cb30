// The application event loop on the main thread, and its timers on the platform clock.
#pragma once

#include <functional>

#include "carbon/Events.h"
#include "system/Wakeup.h"

typedef struct OpaqueEventLoopRef* EventLoopRef;
typedef struct __EventLoopTimer* EventLoopTimerRef;
typedef void (*EventLoopTimerProcPtr)(EventLoopTimerRef inTimer, void* inUserData);
typedef EventLoopTimerProcPtr EventLoopTimerUPP;

EventLoopRef GetMainEventLoop();
EventLoopRef GetCurrentEventLoop();

// The loop runs on the main thread and does one thing at a time: the next queued event, the
// next due timer, the signalled run-loop sources, the next work handed in from the user side,
// the callbacks of the watched descriptors that have input. While nothing is due it sleeps in
// one poll of those descriptors and its wake-up, until its next timer at the latest; SIGINT,
// SIGTERM and SIGHUP, while it runs, end it as a quit does.
//
// On the virtual clock nothing can arrive while the loop sleeps, so a loop with nothing
// pending and no timer to wait for would sleep for ever: it ends as if quit instead, or, when
// it runs for a limited time, moves the clock to the end of that time.

// Runs until QuitApplicationEventLoop (or a 'quit' command, SIGINT, SIGTERM or SIGHUP).
void RunApplicationEventLoop();
// Ends the running loop; made while no loop runs, it ends the next one at once.
void QuitApplicationEventLoop();

// Runs the loop for at most inTimeout seconds (kEventDurationForever: no limit):
// eventLoopTimedOutErr, or eventLoopQuitErr when the loop was quit.
OSStatus RunCurrentEventLoop(EventTimeout inTimeout);
OSStatus QuitEventLoop(EventLoopRef inEventLoop);

EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr userRoutine);
void DisposeEventLoopTimerUPP(EventLoopTimerUPP userUPP);
// The timer first fires after inFireDelay seconds, then every inInterval seconds (0: once),
// keeping to that beat: firings the loop was too busy for are left out. A negative delay
// (kEventDurationForever) leaves the timer waiting for SetEventLoopTimerNextFireTime. A timer
// that has fired its last stays installed until it is removed.
OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                               void* inTimerData, EventLoopTimerRef* outTimer);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer);
OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef inTimer, EventTimerInterval inNextFire);

namespace platform::carbon {
// Work for the event loop from any thread (the user side's input): it runs on the loop,
// one piece per pass, in the order handed in.
void HandToEventLoop(std::function<void()> work);

// Runs onReady on the loop, on the main thread, whenever fd is ready for the poll events asked
// for (input to read unless told; POLLOUT: room to write), has hung up or has failed; onReady
// takes what is there (what it leaves is reported again at the next pass). Watching a
// descriptor again replaces its callback and its events. A descriptor closed while watched is
// reported once more and then forgotten. Both calls are made on the main thread.
void WatchDescriptor(int fd, std::function<void()> onReady, short events = platform::wakeup::kInput);
void StopWatchingDescriptor(int fd);

// A step of every pass, after the others, on the main thread: it does what is ready without
// waiting and tells whether it did anything (the loop sleeps only after a pass of no work).
// For another loop run inside this one (a front end's toolkit). The ID removes it.
int AddLoopStep(std::function<bool()> step);
void RemoveLoopStep(int id);

// The signal (SIGINT, SIGTERM, SIGHUP) that last ended a run of the loop; 0 while none has.
int QuitSignal();
}

// The application event loop on the main thread, and its timers on the platform clock.
#pragma once

#include "carbon/Events.h"

typedef struct OpaqueEventLoopRef* EventLoopRef;
typedef struct __EventLoopTimer* EventLoopTimerRef;
typedef void (*EventLoopTimerProcPtr)(EventLoopTimerRef inTimer, void* inUserData);
typedef EventLoopTimerProcPtr EventLoopTimerUPP;

EventLoopRef GetMainEventLoop();
EventLoopRef GetCurrentEventLoop();

// Runs until QuitApplicationEventLoop (or a 'quit' command, SIGINT or SIGTERM).
void RunApplicationEventLoop();
void QuitApplicationEventLoop();

// Runs the loop for at most inTimeout seconds: eventLoopTimedOutErr, or eventLoopQuitErr
// when the loop was quit.
OSStatus RunCurrentEventLoop(EventTimeout inTimeout);
OSStatus QuitEventLoop(EventLoopRef inEventLoop);

EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr userRoutine);
void DisposeEventLoopTimerUPP(EventLoopTimerUPP userUPP);
// The timer first fires after inFireDelay seconds, then every inInterval seconds (0: once).
OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                               void* inTimerData, EventLoopTimerRef* outTimer);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer);
OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef inTimer, EventTimerInterval inNextFire);

// CFRunLoop: the main thread's run loop and the sources that bring work to it. A signalled
// source is performed once by the next pass of the loop over its mode. The stand-in has one
// run loop, the main thread's.
#pragma once

#include "corefoundation/CFBase.h"

typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;
typedef double CFTimeInterval;  // seconds

struct CFRunLoopSourceContext {
  CFIndex version;  // 0
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);
  Boolean (*equal)(const void* info1, const void* info2);
  CFHashCode (*hash)(const void* info);
  void (*schedule)(void* info, CFRunLoopRef rl, CFStringRef mode);
  void (*cancel)(void* info, CFRunLoopRef rl, CFStringRef mode);
  void (*perform)(void* info);
};

enum : SInt32 {
  kCFRunLoopRunFinished = 1,
  kCFRunLoopRunStopped = 2,
  kCFRunLoopRunTimedOut = 3,
  kCFRunLoopRunHandledSource = 4,
};

extern const CFStringRef kCFRunLoopDefaultMode;

CFTypeID CFRunLoopGetTypeID();
CFTypeID CFRunLoopSourceGetTypeID();

CFRunLoopRef CFRunLoopGetCurrent();
CFRunLoopRef CFRunLoopGetMain();

// The run loop retains a source while it is added in a mode; the context's schedule and
// cancel callbacks hear of each addition and removal.
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);
void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);
Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);
void CFRunLoopWakeUp(CFRunLoopRef rl);

// Performs the signalled sources of the mode, waiting for signals until the seconds have
// passed; with returnAfterSourceHandled it returns after the first source performed.
// kCFRunLoopRunFinished at once when the mode has no sources.
SInt32 CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);

// A version 0 source; the context is copied and its info retained. Sources of lower order
// are performed first. Null for any other version.
CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef allocator, CFIndex order, CFRunLoopSourceContext* context);
// Marks the source for its next perform and wakes the run loop; callable from any thread.
void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
// Removes the source from every mode; it is never performed again.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source);

namespace platform::runloop {

// For the event loop: performs each signalled source of the default mode once, in order,
// and returns whether any was performed.
bool PerformSignalledSources();

}  // namespace platform::runloop

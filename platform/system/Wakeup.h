// How work reaches the main thread's event loop: whoever has something for the loop (a
// signalled run-loop source, input from the user side, a signal) calls Signal; the loop
// waits for it or for its next timer.
#pragma once

#include "system/Clock.h"

namespace platform::wakeup {

void Signal();

// Waits until Signal has been called or the deadline has come, whichever is first, and
// takes the signal. On the virtual clock nothing can arrive while waiting: an unsignalled
// wait moves the clock to the deadline at once. Returns true when signalled.
bool WaitUntil(clock::Time deadline);

// How many waits have slept, each ended by a signal or its deadline: the loop's wake-ups.
unsigned long Sleeps();

}  // namespace platform::wakeup

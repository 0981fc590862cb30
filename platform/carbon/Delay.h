// Waits and the tick count on the platform clock; one tick is 1/60 second.
#pragma once

#include "system/MacTypes.h"

// Ticks since the platform clock started.
UInt32 TickCount();

// Blocks the calling thread for numTicks ticks; finalTicks, when given, receives the tick
// count at the end of the wait.
void Delay(unsigned long numTicks, unsigned long* finalTicks);

namespace platform::carbon {
// Every tick asked of Delay so far, by any thread: the waits the program has made.
unsigned long long TicksDelayed();
}

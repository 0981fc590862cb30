/*
 * Turns platform clock time into ticks and adds each requested wait to a running total before the
 * wait starts.
 */
#include "carbon/Delay.h"

#include <atomic>

#include "system/Clock.h"

namespace {
std::atomic<unsigned long long> ticksDelayed = 0;
}

// The cast keeps the low 32 bits, so a larger count wraps.
UInt32 TickCount() { return static_cast<UInt32>(platform::clock::Now() / platform::clock::kPerTick); }

void Delay(unsigned long numTicks, unsigned long* finalTicks) {
  using namespace platform::clock;
  ticksDelayed += numTicks;
  WaitUntil(Now() + static_cast<Time>(numTicks) * kPerTick);
  if (finalTicks != nullptr) *finalTicks = TickCount();
}

unsigned long long platform::carbon::TicksDelayed() { return ticksDelayed; }

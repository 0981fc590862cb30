#include "carbon/Delay.h"

#include "system/Clock.h"

UInt32 TickCount() { return static_cast<UInt32>(platform::clock::Now() / platform::clock::kPerTick); }

void Delay(unsigned long numTicks, unsigned long* finalTicks) {
  using namespace platform::clock;
  WaitUntil(Now() + static_cast<Time>(numTicks) * kPerTick);
  if (finalTicks != nullptr) *finalTicks = TickCount();
}

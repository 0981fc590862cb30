// The platform clock. Real time in the running program; under test a virtual clock
// that moves only when something waits, so that long waits cost no real time.
#pragma once

#include <cstdint>

namespace platform::clock {

// Platform time in units of 1/60,000,000 second: ticks (1/60 s) and seconds are both exact.
using Time = int64_t;
constexpr Time kPerTick = 1'000'000;
constexpr Time kPerSecond = 60 * kPerTick;

Time Now();
Time FromSeconds(double seconds);
double ToSeconds(Time time);

// Blocks until the given time (real clock) or moves the clock there at once (virtual clock).
void WaitUntil(Time time);

// Switches to the virtual clock, starting at 0. Tests call this before anything runs.
void UseVirtual();
bool IsVirtual();

// Moves the virtual clock forward; no effect on the real clock.
void Advance(Time duration);

}  // namespace platform::clock

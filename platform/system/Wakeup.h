// How work reaches the main thread's event loop: whoever has something for the loop (a
// signalled run-loop source, input from the user side, a signal) calls Signal; the loop
// waits for it, for input on the descriptors it watches, or for its next timer.
#pragma once

#include <vector>

#include "system/Clock.h"

namespace platform::wakeup {

// Safe from any thread and from a signal handler.
void Signal();

// Waits until Signal has been called, a watched descriptor has input, or the deadline has
// come, whichever is first, and takes the signal. On the virtual clock nothing can arrive
// while waiting: the wait only looks, and when nothing is there it moves the clock to the
// deadline at once. Returns true when signalled or when a descriptor became ready.
bool WaitUntil(clock::Time deadline);

// Descriptors the wait watches, besides the wake-up, each for the poll events asked for (input
// unless told: POLLOUT for room to write); a descriptor watched again is watched for the events
// asked for last. A ready descriptor is reported once by TakeReady and watched again after that;
// until then waits leave it out, so what nobody has taken yet cannot keep them from sleeping.
constexpr short kInput = 0x001 | 0x002;  // POLLIN | POLLPRI
void Watch(int fd, short events = kInput);
void Unwatch(int fd);

struct Ready {
  int fd;
  bool closed;  // the descriptor was closed while watched (POLLNVAL); it is no longer watched
};
// The watched descriptors that are ready for what they were watched for, have hung up or failed, found by the last wait or
// by a look now, in the order they were first watched.
std::vector<Ready> TakeReady();

// How many waits have slept, each ended by a signal or its deadline: the loop's wake-ups.
unsigned long Sleeps();

}  // namespace platform::wakeup

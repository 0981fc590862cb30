/*
 * Gives the program its time from one of two sources: the steady clock, counted from its first
 * reading, or an atomic counter that WaitUntil and Advance push forward. UseVirtual picks the
 * counter through a plain flag, so it has to run before other threads ask for the time.
 */
#include "system/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace platform::clock {
namespace {

bool virtualClock = false;
std::atomic<Time> virtualNow{0};  // moved by the monitors' worker threads too

Time RealNow() {
  static const auto start = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  // Multiplied before divided to keep the fraction: 50 ns give 3 units, not 0.
  return elapsed.count() * 60 / 1000;
}

}  // namespace

Time Now() { return virtualClock ? virtualNow.load() : RealNow(); }

Time FromSeconds(double seconds) { return static_cast<Time>(std::llround(seconds * kPerSecond)); }

double ToSeconds(Time time) { return static_cast<double>(time) / kPerSecond; }

void WaitUntil(Time time) {
  if (virtualClock) {
    Time now = virtualNow;
    // A failed exchange reloads now, so the loop also ends when another thread has moved the clock
    // past the time; it never goes back.
    while (time > now && !virtualNow.compare_exchange_weak(now, time)) {
    }
    return;
  }
  Time remaining = time - RealNow();
  if (remaining > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(remaining * 1000 / 60));
}

void UseVirtual() {
  virtualClock = true;
  virtualNow = 0;
}

bool IsVirtual() { return virtualClock; }

void Advance(Time duration) {
  if (virtualClock && duration > 0) virtualNow += duration;
}

}  // namespace platform::clock

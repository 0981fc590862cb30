/*
 * Tries the condition 500 times, 20 ms apart, and once more after the last sleep.
 */
#include "Eventually.h"

#include <chrono>
#include <thread>

bool Eventually(const std::function<bool()>& condition) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

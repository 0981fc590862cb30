#include "system/Wakeup.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::wakeup {
namespace {

std::mutex mutex;
std::condition_variable signalled;
bool pending = false;
unsigned long sleeps = 0;

}  // namespace

void Signal() {
  {
    std::lock_guard<std::mutex> hold(mutex);
    pending = true;
  }
  signalled.notify_all();
}

bool WaitUntil(clock::Time deadline) {
  std::unique_lock<std::mutex> hold(mutex);
  if (!pending) {
    ++sleeps;
    if (clock::IsVirtual()) {
      hold.unlock();
      clock::WaitUntil(deadline);
      return false;
    }
    // At most an hour at a time, so that a far deadline cannot overflow the conversion.
    clock::Time remaining = std::min(deadline - clock::Now(), 3600 * clock::kPerSecond);
    signalled.wait_for(hold, std::chrono::nanoseconds(remaining * 1000 / 60), [] { return pending; });
  }
  bool was = pending;
  pending = false;
  return was;
}

unsigned long Sleeps() {
  std::lock_guard<std::mutex> hold(mutex);
  return sleeps;
}

}  // namespace platform::wakeup

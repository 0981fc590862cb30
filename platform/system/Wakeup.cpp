#include "system/Wakeup.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::wakeup {
namespace {

std::mutex mutex;
std::condition_variable signalled;
bool pending = false;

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
    if (clock::IsVirtual()) {
      hold.unlock();
      clock::WaitUntil(deadline);
      return false;
    }
    auto remaining = std::chrono::nanoseconds((deadline - clock::Now()) * 1000 / 60);
    signalled.wait_for(hold, remaining, [] { return pending; });
  }
  bool was = pending;
  pending = false;
  return was;
}

}  // namespace platform::wakeup

// Blocking calls into a device (hidraw ioctls and writes, which the kernel lets run for five
// seconds) made on a helper thread, so that the main thread waits at most a limit for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "iokit/IOTypes.h"

namespace platform::linux_devices {

constexpr std::chrono::milliseconds kTransferLimit{1000};

// The calls of one device, one at a time. A call that outlives its limit goes on alone and
// the caller gets kIOReturnTimeout; while it still runs, every new call of the device fails at
// once with kIOReturnTimeout and is not made, so a hung device costs each caller one limit at
// most, and the retries after it nothing.
// A call must own everything it touches (shared pointers, copies): it may outlive its caller.
class BoundedCalls {
 public:
  IOReturn Run(std::function<IOReturn()> call, std::chrono::milliseconds limit = kTransferLimit);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool busy = false;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
};

}  // namespace platform::linux_devices

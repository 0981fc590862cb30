// Blocking calls into a device (hidraw ioctls and writes, which the kernel lets run for five
// seconds; usbfs transfers) made on the device's own worker thread, so that the main thread
// waits at most a limit for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "iokit/IOTypes.h"

namespace platform::linux_devices {

constexpr std::chrono::milliseconds kTransferLimit{1000};

// The calls of one device, one at a time, in the order they are made, on one worker thread
// that starts with the first call and ends with this object. A call that outlives its limit
// goes on alone and the caller gets kIOReturnTimeout; while it still runs, every new call of
// the device fails at once with kIOReturnTimeout and is not made, so a hung device costs each
// caller one limit at most, and the retries after it nothing.
// A call must own everything it touches (shared pointers, copies): it may outlive its caller,
// and this object too (the worker then ends once the call returns).
class BoundedCalls {
 public:
  BoundedCalls() = default;
  ~BoundedCalls();
  BoundedCalls(const BoundedCalls&) = delete;
  BoundedCalls& operator=(const BoundedCalls&) = delete;

  IOReturn Run(std::function<IOReturn()> call, std::chrono::milliseconds limit = kTransferLimit);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<IOReturn()> next;  // handed to the worker, not yet taken
    std::shared_ptr<std::optional<IOReturn>> result;  // of the call handed over last
    bool busy = false;  // from a call's hand-over until it returns
    bool ending = false;
  };
  static void Work(std::shared_ptr<State> state);

  std::shared_ptr<State> state = std::make_shared<State>();
  std::thread worker;
};

}  // namespace platform::linux_devices

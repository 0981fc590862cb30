#include "iokit/linux/BoundedCalls.h"

#include <optional>
#include <thread>

namespace platform::linux_devices {

IOReturn BoundedCalls::Run(std::function<IOReturn()> call, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock<std::mutex> hold(state->mutex);
  // The device has not answered the call given up on: a new one would only wait for it.
  if (state->busy) return kIOReturnTimeout;
  state->busy = true;
  auto result = std::make_shared<std::optional<IOReturn>>();
  std::thread([state = state, call = std::move(call), result] {
    IOReturn status = call();
    std::lock_guard<std::mutex> done(state->mutex);
    *result = status;
    state->busy = false;
    state->changed.notify_all();
  }).detach();
  if (!state->changed.wait_until(hold, deadline, [&result] { return result->has_value(); })) return kIOReturnTimeout;
  return **result;
}

}  // namespace platform::linux_devices

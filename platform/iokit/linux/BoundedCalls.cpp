#include "iokit/linux/BoundedCalls.h"

namespace platform::linux_devices {

BoundedCalls::~BoundedCalls() {
  if (!worker.joinable()) return;
  bool busy;
  {
    std::lock_guard<std::mutex> hold(state->mutex);
    state->ending = true;
    busy = state->busy;
  }
  state->changed.notify_all();
  // A call still in the device is not waited for: the worker ends once it returns.
  if (busy) {
    worker.detach();
  } else {
    worker.join();
  }
}

void BoundedCalls::Work(std::shared_ptr<State> state) {
  std::unique_lock<std::mutex> hold(state->mutex);
  for (;;) {
    state->changed.wait(hold, [&state] { return state->next || state->ending; });
    if (!state->next) return;
    std::function<IOReturn()> call = std::move(state->next);
    state->next = nullptr;
    auto result = state->result;
    hold.unlock();
    IOReturn status = call();
    call = nullptr;  // what the call owns goes before the device is free again
    hold.lock();
    *result = status;
    state->busy = false;
    state->changed.notify_all();
  }
}

IOReturn BoundedCalls::Run(std::function<IOReturn()> call, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock<std::mutex> hold(state->mutex);
  // The device has not answered the call given up on: a new one would only wait for it.
  if (state->busy) return kIOReturnTimeout;
  if (!worker.joinable()) worker = std::thread(Work, state);
  state->busy = true;
  auto result = std::make_shared<std::optional<IOReturn>>();
  state->result = result;
  state->next = std::move(call);
  state->changed.notify_all();
  if (!state->changed.wait_until(hold, deadline, [&result] { return result->has_value(); })) return kIOReturnTimeout;
  return **result;
}

}  // namespace platform::linux_devices

/*
 * Lets a thread run an action on the event loop and block until it has finished. Run queues a
 * wrapper that marks the Call as started and done under the mutex, then waits on the condition
 * variable that the wrapper and Stop notify.
 */
#include "carbon/LoopCalls.h"

#include <condition_variable>
#include <mutex>

#include "carbon/EventLoop.h"

namespace platform::user {

struct LoopCalls::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
};

namespace {
struct Call {
  bool started = false;
  bool done = false;
};
}  // namespace

LoopCalls::LoopCalls() : state(std::make_shared<State>()) {}

bool LoopCalls::Run(std::function<void()> action) {
  auto call = std::make_shared<Call>();
  {
    std::lock_guard<std::mutex> hold(state->mutex);
    if (state->stopped) return false;
  }
  // The wrapper shares ownership of the state and the call, so it can still run after Run has
  // returned or the LoopCalls is gone.
  platform::carbon::HandToEventLoop([shared = state, call, action = std::move(action)] {
    {
      std::lock_guard<std::mutex> hold(shared->mutex);
      if (shared->stopped) return;
      call->started = true;
    }
    // Runs without the mutex, so that Stop and other Run calls are not held up meanwhile.
    action();
    std::lock_guard<std::mutex> hold(shared->mutex);
    call->done = true;
    shared->changed.notify_all();
  });
  // An action that has started is waited for even after Stop: it may use the caller's objects.
  std::unique_lock<std::mutex> hold(state->mutex);
  state->changed.wait(hold, [&] { return call->done || (state->stopped && !call->started); });
  return call->done;
}

void LoopCalls::Stop() {
  std::lock_guard<std::mutex> hold(state->mutex);
  state->stopped = true;
  state->changed.notify_all();
}

}  // namespace platform::user

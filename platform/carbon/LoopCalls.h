// Calls from another thread into the event loop that wait for their reply: a front end's
// reader thread hands each action in and waits until it has run on the loop.
#pragma once

#include <functional>
#include <memory>

namespace platform::user {

class LoopCalls {
 public:
  LoopCalls();

  // Hands the action to the event loop (platform::carbon::HandToEventLoop) and waits until it
  // has run there: true. False when Stop came before it started; it then never runs. One that
  // has started is waited for, since it may use the caller's objects.
  bool Run(std::function<void()> action);
  // From any thread: every waiting Run returns false, and so does every later one.
  void Stop();

 private:
  struct State;
  std::shared_ptr<State> state;  // shared with the actions still waiting in the loop
};

}  // namespace platform::user

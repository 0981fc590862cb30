#include "frontends/dbus/LatestChoices.h"

#include <algorithm>
#include <deque>

#include "carbon/EventLoop.h"
#include "control/Texts.h"
#include "frontends/dbus/Names.h"

namespace platform::dbus {
namespace {

struct Waiting {
  ChoiceKind kind;
  GDBusMethodInvocation* invocation;
  std::function<void()> carryOut;
};

struct Queue {
  std::deque<Waiting> waiting;  // at most one of each kind, oldest first
  bool scheduled = false;
};

Queue& TheQueue() {
  static auto& queue = *new Queue;  // to the end of the process: the loop's work may still reach it
  return queue;
}

void Schedule();

// One choice a pass; whatever arrived meanwhile was answered in GLib's step of that pass.
void CarryOutNext() {
  Queue& queue = TheQueue();
  queue.scheduled = false;
  if (queue.waiting.empty()) return;
  Waiting next = std::move(queue.waiting.front());
  queue.waiting.pop_front();
  next.carryOut();
  if (!queue.waiting.empty()) Schedule();
}

void Schedule() {
  Queue& queue = TheQueue();
  if (queue.scheduled) return;
  queue.scheduled = true;
  carbon::HandToEventLoop(CarryOutNext);
}

}  // namespace

void Choose(ChoiceKind kind, GDBusMethodInvocation* invocation, std::function<void()> carryOut) {
  Queue& queue = TheQueue();
  auto earlier = std::find_if(queue.waiting.begin(), queue.waiting.end(),
                              [kind](const Waiting& waiting) { return waiting.kind == kind; });
  if (earlier != queue.waiting.end()) {
    g_dbus_method_invocation_return_dbus_error(earlier->invocation, kErrorSuperseded,
                                               control::Say(control::Text::kSuperseded).c_str());
    queue.waiting.erase(earlier);
  }
  queue.waiting.push_back({kind, invocation, std::move(carryOut)});
  Schedule();
}

}  // namespace platform::dbus

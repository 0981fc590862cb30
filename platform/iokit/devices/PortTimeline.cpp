#include "iokit/devices/PortTimeline.h"

#include <algorithm>

namespace platform::devices {
namespace {

// The port a scan reaches from `port` after `steps` steps (at least one) through the ports
// of the mask, in rising order and round again.
int Step(int port, unsigned ports, clock::Time steps) {
  std::vector<int> order;
  for (int candidate = 0; candidate < 16; ++candidate)
    if (ports & (1u << candidate)) order.push_back(candidate);
  if (order.empty()) return port;
  auto next = std::upper_bound(order.begin(), order.end(), port);
  clock::Time first = next == order.end() ? 0 : next - order.begin();
  return order[(first + (steps - 1) % static_cast<clock::Time>(order.size())) % order.size()];
}

}  // namespace

PortTimeline::PortTimeline(int port, clock::Time history) : history(history) {
  changes.push_back({clock::Now(), port, false, 0, 0});
}

int PortTimeline::At(clock::Time time) const {
  auto after = std::upper_bound(changes.begin(), changes.end(), time,
                                [](clock::Time t, const Change& change) { return t < change.since; });
  const Change& change = after == changes.begin() ? changes.front() : *(after - 1);
  if (!change.scanning || change.interval <= 0 || time < change.since) return change.port;
  clock::Time steps = (time - change.since) / change.interval;
  return steps == 0 ? change.port : Step(change.port, change.ports, steps);
}

void PortTimeline::Select(int port) {
  Change change = changes.back();
  change.port = port;
  Push(change);
}

void PortTimeline::Scan(bool on) {
  Change change = Current();
  change.scanning = on;
  Push(change);
}

void PortTimeline::SetInterval(clock::Time interval) {
  Change change = Current();
  change.interval = interval;
  Push(change);
}

void PortTimeline::SetPorts(unsigned mask) {
  Change change = Current();
  change.ports = mask;
  Push(change);
}

// The last change, at the port selected now.
PortTimeline::Change PortTimeline::Current() const {
  Change change = changes.back();
  change.port = At(clock::Now());
  return change;
}

// Changes further back than the history are forgotten, but for the last one before it.
void PortTimeline::Push(Change change) {
  change.since = clock::Now();
  while (changes.size() > 1 && changes[1].since <= change.since - history) changes.erase(changes.begin());
  changes.push_back(change);
}

}  // namespace platform::devices

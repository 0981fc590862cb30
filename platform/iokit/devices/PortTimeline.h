// A switch's selected port over platform time: selections, and auto-scan stepping through
// the available ports at a fixed interval, worked out when asked, so that no timer runs.
#pragma once

#include <vector>

#include "system/Clock.h"

namespace platform::devices {

class PortTimeline {
 public:
  // history: how far back At must answer (a settling time).
  PortTimeline(int port, clock::Time history);

  // The port selected at the time (counted from 0).
  int At(clock::Time time) const;

  // From now on; a scan steps one port every interval (none when 0) through the ports of
  // the mask (bit i for port i), starting over from now at each change.
  void Select(int port);
  void Scan(bool on);
  void SetInterval(clock::Time interval);
  void SetPorts(unsigned mask);
  bool Scanning() const { return changes.back().scanning; }

 private:
  struct Change {
    clock::Time since;
    int port;
    bool scanning;
    clock::Time interval;
    unsigned ports;
  };

  Change Current() const;
  void Push(Change change);

  clock::Time history;
  std::vector<Change> changes;
};

}  // namespace platform::devices

// Small handlers for the toolbox tests: each records the events that reach its target, in
// one log across targets, and answers with a status of the test's choosing.
#pragma once

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "carbon/Events.h"

class EventLog {
 public:
  using Inspect = std::function<OSStatus(EventRef)>;

  EventLog() = default;
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;
  ~EventLog() {
    for (Watched& watch : watches)
      if (watch.handler) RemoveEventHandler(watch.handler);
  }

  // Records each event of the types that reaches the target as "name class/kind", then
  // answers with inspect's status (eventNotHandledErr without one).
  void Watch(EventTargetRef target, std::string name, std::vector<EventTypeSpec> types, Inspect inspect = {}) {
    watches.push_back({this, std::move(name), std::move(inspect), nullptr});
    InstallEventHandler(target, Record, types.size(), types.data(), &watches.back(), &watches.back().handler);
  }

  // The watched target was disposed, and the platform removed the watch's handler with it.
  void Forget(const std::string& name) {
    for (Watched& watch : watches)
      if (watch.name == name) watch.handler = nullptr;
  }

  std::vector<std::string> entries;

 private:
  struct Watched {
    EventLog* log;
    std::string name;
    Inspect inspect;
    EventHandlerRef handler;
  };

  static OSStatus Record(EventHandlerCallRef, EventRef event, void* userData) {
    auto* watch = static_cast<Watched*>(userData);
    const UInt32 eventClass = GetEventClass(event);
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8) code += static_cast<char>(eventClass >> shift & 0xFF);
    watch->log->entries.push_back(watch->name + " " + code + "/" + std::to_string(GetEventKind(event)));
    return watch->inspect ? watch->inspect(event) : eventNotHandledErr;
  }

  std::list<Watched> watches;
};

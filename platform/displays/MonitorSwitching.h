// The monitors switched with the KVM switch. When Orrendel starts the switch to a port (the
// switch gate, carbon/SwitchGate.h), the monitors configured for that port are set first, while
// this computer is still their active input, and the person's event is delivered once every
// set is done or has failed; when the switch moves by itself (its own button, auto-scan), they
// are set as soon as the new port has settled. After a set the input is read back once the
// monitor has had time, and the set tried once more 3 s after the first when it did not take.
// Detection runs on a thread of its own and is kept until Redetect; each monitor has a worker
// thread of its own, so monitors are set in parallel; the main loop never waits on a monitor.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "displays/DisplayBackend.h"
#include "displays/MonitorInputs.h"
#include "system/Clock.h"

namespace platform::displays {

// The monitors' inputs a port's computer wants (from the computers' file).
using MonitorsOfPort = std::function<std::vector<MonitorInput>(unsigned port)>;
// Made on the detection thread when first needed; null with the reason in `why`.
using BackendLoader = std::function<std::unique_ptr<DisplayBackend>(std::string& why)>;

struct SwitchingTimes {
  clock::Time readBack = clock::kPerSecond;      // from the set to reading the input back
  clock::Time retry = 3 * clock::kPerSecond;     // from the first set to the second
};

// Whether the monitor's EDID answers to the match: each field of the match a substring of the
// monitor's, in any case; an empty field matches anything.
bool Matches(const MonitorMatch& match, const FoundMonitor& monitor);

// How a monitor is named in the lines: "DEL DELL U2720Q (serial 7XYZ) on /dev/i2c-5".
std::string MonitorName(const FoundMonitor& monitor);

class MonitorSwitching {
 public:
  MonitorSwitching(MonitorsOfPort monitorsOfPort, BackendLoader loader, SwitchingTimes times = {});
  ~MonitorSwitching();  // waits for the threads' work under way
  MonitorSwitching(const MonitorSwitching&) = delete;
  MonitorSwitching& operator=(const MonitorSwitching&) = delete;

  // Sets the port's monitors; `then` runs on the event loop once each set is done or has
  // failed, at once when the port has none. Main thread.
  void SwitchTo(unsigned port, std::function<void()> then);
  // Follows the switch: the gate holds a port's hot key and Dock menu choice for SwitchTo, and
  // a port that settled by the switch's own doing has its monitors set. Main thread.
  void Follow();
  // Detection is done again at the next switch (an i2c device came or went).
  void Redetect();

 private:
  struct State;
  std::shared_ptr<State> state;  // shared with the threads' work
};

// Calls the observer with each line the monitors' switching says once (a monitor that does not
// answer or did not switch, an i2c device this user cannot open), after it went to standard
// error, so that a front end can tell the person; on the main thread, for the process.
void OnMonitorLines(std::function<void(const std::string& line)> observer);

// The monitors the last detection found (none before one); on the main thread. The observer is
// called after each detection that found others, on the main thread, for the process.
const std::vector<FoundMonitor>& FoundMonitors();
void OnMonitorsFound(std::function<void()> observer);

// This Orrendel's switching of the monitors, over libddcutil, made at start; it follows the
// switch (the gate, the settled port, i2c devices coming and going) once the monitors' inputs
// of each port are set too, in either order: without them nothing is held, loaded or followed.
// The backend (libddcutil's, LoadLibddcutil) is loaded, and the monitors detected, only when a
// port with monitors is switched to. Main thread.
void StartMonitorSwitching(BackendLoader loader);
// The monitors' inputs of each port (the computers' file's).
void SetMonitorsOfPort(MonitorsOfPort monitorsOfPort);

}  // namespace platform::displays

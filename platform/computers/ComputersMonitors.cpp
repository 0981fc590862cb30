/*
 * Hands MonitorsOfComputer to the display switching at most once, as soon as some port has a
 * monitor. The check is made at once as well as on each change, since a file already read raises
 * no change.
 */
#include "computers/ComputersMonitors.h"

#include <algorithm>

#include "computers/Computers.h"
#include "displays/MonitorSwitching.h"

namespace platform::computers {
namespace {

bool NamesAMonitor() {
  const auto& ports = CurrentComputers().ports;
  return std::any_of(ports.begin(), ports.end(), [](const auto& each) { return !each.second.monitors.empty(); });
}

void HandOverOnceOneIsNamed() {
  static bool handed = false;  // the switching keeps the provider for the process
  if (handed || !NamesAMonitor()) return;
  handed = true;
  displays::SetMonitorsOfPort(MonitorsOfComputer);
}

}  // namespace

void SwitchTheComputersMonitors() {
  OnComputersChange(HandOverOnceOneIsNamed);
  HandOverOnceOneIsNamed();
}

}  // namespace platform::computers

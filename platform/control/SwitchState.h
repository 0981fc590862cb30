// The switch as a person at the desktop sees it, for read-outs that must not know the program:
// the Dock menu as read after its populate event, the Dock tile's icon, the devices the
// registry says the process holds, and the hot keys in force (which also give the port count).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "iokit/HeldDevices.h"

namespace platform::control {

struct SwitchState {
  bool switchPresent = false;
  unsigned portCount = 0;  // the switch's own, from the port hot keys in force
  std::vector<unsigned> availablePorts;
  unsigned selectedPort = 0;  // 0 for none
  unsigned settledPort = 0;   // 0 while the switch has not settled
  bool autoScan = false;
  iokit::HeldDevice device;  // kind empty while no switch is held
  std::vector<std::pair<unsigned, std::string>> hotKeys;  // port, its key as the settings dialog names it
  std::vector<std::pair<unsigned, std::string>> computerNames;  // port, the name the computers' file gives it
  bool operator==(const SwitchState&) const = default;
};

// The parts of the state, in the order the interface lists them.
enum class Part { kSwitchPresent, kPortCount, kAvailablePorts, kSelectedPort, kSettledPort, kAutoScan, kSwitch, kHotKeys,
                  kComputerNames };
constexpr Part kParts[] = {Part::kSwitchPresent, Part::kPortCount, Part::kAvailablePorts,
                           Part::kSelectedPort,  Part::kSettledPort, Part::kAutoScan,
                           Part::kSwitch,        Part::kHotKeys,   Part::kComputerNames};

// The parts in which the two differ, in that order.
std::vector<Part> Differences(const SwitchState& before, const SwitchState& now);

}  // namespace platform::control

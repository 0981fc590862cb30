// The switch as a person at the desktop sees it, for read-outs that must not know the program:
// the Dock menu as read after its populate event, the Dock tile's icon, the devices the
// registry says the process holds, and the hot keys in force (which also give the port count).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "iokit/HeldDevices.h"

namespace platform::control {

// What became of a port's hot key: its state by name ("grabbed", "bound", "desktop-shortcut",
// "registered", "binding", "held-elsewhere", "same-key", "unavailable", "no-such-key"), the key
// as the person presses it (or would), and for "same-key" the port whose hot key has it.
struct PortHotKeyState {
  unsigned port = 0;
  std::string state;
  std::string key;
  unsigned sameAs = 0;
  bool operator==(const PortHotKeyState&) const = default;
};

struct SwitchState {
  bool switchPresent = false;
  unsigned portCount = 0;  // the switch's own, from the port hot keys in force
  std::vector<unsigned> availablePorts;
  unsigned selectedPort = 0;  // 0 for none
  unsigned settledPort = 0;   // 0 while the switch has not settled
  bool autoScan = false;
  iokit::HeldDevice device;  // kind empty while no switch is held
  std::vector<std::pair<unsigned, std::string>> hotKeys;  // port, its key as the settings dialog names it
  std::vector<PortHotKeyState> hotKeyStates;  // by port: every port's hot key the program asked for
  bool operator==(const SwitchState&) const = default;
};

// The parts of the state, in the order the interface lists them.
enum class Part { kSwitchPresent, kPortCount, kAvailablePorts, kSelectedPort, kSettledPort, kAutoScan, kSwitch, kHotKeys,
                  kHotKeyStates };
constexpr Part kParts[] = {Part::kSwitchPresent, Part::kPortCount, Part::kAvailablePorts, Part::kSelectedPort,
                           Part::kSettledPort,   Part::kAutoScan,  Part::kSwitch,         Part::kHotKeys,
                           Part::kHotKeyStates};

// The parts in which the two differ, in that order.
std::vector<Part> Differences(const SwitchState& before, const SwitchState& now);

}  // namespace platform::control

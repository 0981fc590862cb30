// The switch as a person at the desktop sees it, for read-outs that must not know the program:
// the Dock menu as read after its populate event, the Dock tile's icon, the devices the
// registry says the process holds, and the hot keys in force (which also give the port count).
// Each part of it is described once (PartDescriptions): the change detection, the D-Bus
// properties, status, status --json and watch all go through that table.
#pragma once

#include <map>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "iokit/HeldDevices.h"

namespace platform::control {

using PortKeys = std::vector<std::pair<unsigned, std::string>>;  // port, its key as the settings dialog names it
using PortNames = std::map<unsigned, std::string>;                 // port, the name the computers' file gives it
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
  PortKeys hotKeys;
  PortNames computerNames;
  std::vector<PortHotKeyState> hotKeyStates;  // by port: every port's hot key the program asked for
  bool operator==(const SwitchState&) const = default;
};

// The parts of the state.
enum class Part { kSwitchPresent, kPortCount, kAvailablePorts, kSelectedPort, kSettledPort, kAutoScan, kSwitch, kHotKeys,
                  kComputerNames, kHotKeyStates };

// Where the state keeps a part's value: each kind of value has its D-Bus and JSON forms
// (frontends/dbus/Properties.cpp, commandline/Subcommands.cpp), chosen by its type.
using PartMember = std::variant<bool SwitchState::*, unsigned SwitchState::*, std::vector<unsigned> SwitchState::*,
                                iokit::HeldDevice SwitchState::*, PortKeys SwitchState::*,
                                PortNames SwitchState::*, std::vector<PortHotKeyState> SwitchState::*>;

struct PartDescription {
  Part part;
  const char* property;  // the D-Bus property's name
  const char* type;      // its D-Bus type signature, as the interface's XML gives it
  const char* jsonKey;   // its member in status --json and watch --json
  PartMember member;
  // Its lines in status and watch, in the language of this process; a line two parts share
  // (the switch and whether one is present) is shown once.
  std::vector<std::string> (*lines)(const SwitchState& state);
};

// Every part, in the order the interface lists them and status shows them.
std::span<const PartDescription> PartDescriptions();
const PartDescription& DescriptionOf(Part part);
std::vector<Part> AllParts();

// The parts in which the two differ, in that order.
std::vector<Part> Differences(const SwitchState& before, const SwitchState& now);

}  // namespace platform::control

// The person's desk: the one simulated switch a person has at hand, which they plug in and out
// of this machine, or swap for another. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "iokit/devices/SimulatedHIDSwitch.h"
#include "iokit/devices/SimulatedUSBSwitch.h"

namespace platform::devices {

// A kind of simulated switch and its number of ports.
struct SwitchChoice {
  enum Kind { kNone, kHID, kUSB };
  Kind kind = kNone;
  int ports = 4;
  bool operator==(const SwitchChoice&) const = default;
};

// "hid[:PORTS]" (2 to 4 ports), "usb[:PORTS]" (2 or 4) or "none"; four ports when not given.
std::optional<SwitchChoice> ParseSwitchChoice(std::string_view text);
// The same form back: "hid:4", "usb:2", "none".
std::string ToString(const SwitchChoice& choice);
// What ParseSwitchChoice accepts, for messages.
extern const char kSwitchChoices[];

namespace desk {

// Puts a new switch of the choice on the desk and plugs it in; the switch there before is
// unplugged and taken away. kNone leaves the desk empty.
void PlugInNew(const SwitchChoice& choice);
// Plugs the switch on the desk back in: false when the desk is empty or it is plugged in.
bool PlugIn();
// Unplugs it: false when the desk is empty or it is not plugged in.
bool Unplug();

// The computer on the port (from 1) of the switch on the desk turned on or off, so that the
// switch lists the port as available or not: false when the desk is empty or its switch has no
// such port.
bool TurnComputer(unsigned port, bool on);

// The switch on the desk hangs: every command written to it from now on fails as one that is
// not answered (kIOReturnNotResponding), while its reports still read. False when the desk is
// empty.
bool Hang();

// The switch on the desk: its choice (kNone when the desk is empty), and the switch itself.
SwitchChoice OnDesk();
bool IsPluggedIn();
SimulatedHIDSwitch* HIDSwitch();  // null unless a HID switch is on the desk
SimulatedUSBSwitch* USBSwitch();  // null unless a USB switch is on the desk

// The switch's own state as a person reads it off the box: a first line with its kind, ports
// and whether it is plugged in, then its port and option lines.
std::vector<std::string> Describe();

}  // namespace desk
}  // namespace platform::devices

/*
 * Keeps the one simulated switch of the process and turns what a person does to it into calls on
 * the simulated device. PlugInNew replaces the switch and its recorded choice together; the other
 * calls look up that record and act on whichever kind of switch it holds. Describe reads the
 * switch's current options back and lays them out as text. Ports count from 0 inside the switches,
 * but from 1 in TurnComputer and in the text.
 */
#include "iokit/devices/SimulatedDesk.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "system/Faults.h"

namespace platform::devices {
namespace {

// PlugInNew sets both fields, so simulated is null exactly when the choice is kNone; TurnComputer,
// Hang and Describe rely on that.
struct Desk {
  SwitchChoice choice;
  std::unique_ptr<SimulatedSwitch> simulated;
};

// Stays to the end of the process: a switch unplugged while the process exits would notify a
// registry that may already be gone.
Desk& TheDesk() {
  static Desk* desk = new Desk;
  return *desk;
}

// Bit i is shown as port i + 1: mask 0b0101 with a count of 4 gives "1 3", and an empty mask gives
// "none".
std::string Ports(unsigned mask, int count) {
  std::string text;
  for (int port = 0; port < count; ++port)
    if (mask & (1u << port)) text += (text.empty() ? "" : " ") + std::to_string(port + 1);
  return text.empty() ? "none" : text;
}

// The port comes in counted from 0, and is shown only when the binding is fixed.
std::string Binding(const char* name, bool bound, int port) {
  return std::string(name) + (bound ? " follows the selected port" : " fixed to port " + std::to_string(port + 1));
}

std::string Hex(unsigned value) {
  // The mask below leaves two digits, so four characters and the terminator fit.
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

// Without a mask every port counts as available: 0xFF cut to three ports is 0x07.
unsigned Available(const std::optional<UInt8>& available, int ports) {
  return available.value_or(0xFF) & ((1u << ports) - 1);
}

std::vector<std::string> DescribeHID(const SimulatedHIDSwitch& simulated) {
  using S = SimulatedHIDSwitch;
  // One snapshot serves all the lines, with the port and the auto-scan as they are now; only the
  // settled port has to be asked for separately.
  const S::Options now = simulated.Current();
  std::vector<std::string> lines;
  lines.push_back("port: selected " + std::to_string(now.port + 1) + ", settled " +
                  std::to_string(simulated.SettledPort() + 1) + "; available " +
                  Ports(Available(now.availablePorts, now.ports), now.ports));
  std::string options;
  auto add = [&](const std::string& text) { options += (options.empty() ? "" : "; ") + text; };
  if (now.options & S::kBuzzer) add(std::string("buzzer ") + (now.buzzer ? "on" : "off"));
  // Auto-scan is listed whatever the options are, so this line is never empty, whereas the
  // bindings line can be and is then left out.
  add(std::string("auto-scan ") + (now.autoScan ? "on" : "off"));
  if (now.options & S::kScanPeriod) add("every " + std::to_string(now.scanSeconds) + " s");
  if (now.options & S::kTriggerKey) add("trigger key " + Hex(now.triggerKey));
  lines.push_back(options);
  std::string bindings;
  auto bind = [&](const std::string& text) { bindings += (bindings.empty() ? "" : "; ") + text; };
  if (now.options & S::kAudio) bind(Binding("audio", now.audioBound, now.audioPort));
  if (now.options & S::kHub1) bind(Binding("hub 1", now.hubBound[0], now.hubPort[0]));
  if (now.options & S::kHub2) bind(Binding("hub 2", now.hubBound[1], now.hubPort[1]));
  if (!bindings.empty()) lines.push_back(bindings);
  return lines;
}

std::vector<std::string> DescribeUSB(const SimulatedUSBSwitch& simulated) {
  const SimulatedUSBSwitch::Options now = simulated.Current();
  std::vector<std::string> lines;
  lines.push_back("port: selected " + std::to_string(now.port + 1) + "; available " +
                  Ports(Available(now.availablePorts, now.ports), now.ports));
  std::string options;
  if (now.hasBuzzer) options = std::string("buzzer ") + (now.buzzer ? "on" : "off") + "; ";
  // The period counts steps of five seconds: 3 is shown as "every 15 s".
  options += std::string("auto-scan ") + (now.autoScan ? "on" : "off") + "; every " +
             std::to_string(5 * now.scanPeriod) + " s";
  lines.push_back(options);
  lines.push_back(Binding("audio", now.audioBound, now.audioPort));
  return lines;
}

}  // namespace

// The ranges named here have to match the checks in ParseSwitchChoice.
const char kSwitchChoices[] = "hid[:PORTS] (2 to 4 ports), usb[:PORTS] (2 or 4 ports) or none";

std::optional<SwitchChoice> ParseSwitchChoice(std::string_view text) {
  if (text == "none") return SwitchChoice{};
  // Without a colon, find returns npos and the kind is the whole text.
  const std::string_view kind = text.substr(0, text.find(':'));
  SwitchChoice choice;
  if (kind == "hid") {
    choice.kind = SwitchChoice::kHID;
  } else if (kind == "usb") {
    choice.kind = SwitchChoice::kUSB;
  } else {
    return std::nullopt;
  }
  // A kind shorter than the text means that a colon was given, so "hid:" gets here with no digits
  // and is refused. The number must also reach the end of the text: "hid:3x" stops at the x and is
  // refused.
  if (kind.size() < text.size()) {
    const std::string_view ports = text.substr(kind.size() + 1);
    auto [end, error] = std::from_chars(ports.data(), ports.data() + ports.size(), choice.ports);
    if (error != std::errc() || end != ports.data() + ports.size()) return std::nullopt;
  }
  // The default of four ports passes for both kinds; "hid:3" fits while "usb:3" does not.
  const bool fits = choice.kind == SwitchChoice::kHID ? choice.ports >= 2 && choice.ports <= 4
                                                      : choice.ports == 2 || choice.ports == 4;
  if (!fits) return std::nullopt;
  return choice;
}

std::string ToString(const SwitchChoice& choice) {
  switch (choice.kind) {
    case SwitchChoice::kHID:
      return "hid:" + std::to_string(choice.ports);
    case SwitchChoice::kUSB:
      return "usb:" + std::to_string(choice.ports);
    case SwitchChoice::kNone:
      break;
  }
  return "none";
}

namespace desk {

void PlugInNew(const SwitchChoice& choice) {
  Desk& desk = TheDesk();
  // The old switch goes first, so that it has left the registry before the new one attaches.
  // Pointers taken earlier from HIDSwitch or USBSwitch dangle from here on.
  desk.simulated.reset();  // unplugs it
  desk.choice = choice;
  if (choice.kind == SwitchChoice::kHID) {
    SimulatedHIDSwitch::Options options;
    options.ports = choice.ports;
    desk.simulated = std::make_unique<SimulatedHIDSwitch>(options);
  } else if (choice.kind == SwitchChoice::kUSB) {
    SimulatedUSBSwitch::Options options;
    options.ports = choice.ports;
    desk.simulated = std::make_unique<SimulatedUSBSwitch>(options);
  }
  if (desk.simulated) desk.simulated->Attach();
}

// Attaches the same object again, where PlugInNew would build a new one with default options.
bool PlugIn() {
  Desk& desk = TheDesk();
  if (!desk.simulated || desk.simulated->IsAttached()) return false;
  desk.simulated->Attach();
  return true;
}

bool Unplug() {
  Desk& desk = TheDesk();
  if (!desk.simulated || !desk.simulated->IsAttached()) return false;
  desk.simulated->Terminate();
  return true;
}

SwitchChoice OnDesk() { return TheDesk().choice; }

bool IsPluggedIn() { return TheDesk().simulated && TheDesk().simulated->IsAttached(); }

// The cast gives null both for an empty desk and for a switch of the other kind, so callers can
// try each kind in turn.
SimulatedHIDSwitch* HIDSwitch() { return dynamic_cast<SimulatedHIDSwitch*>(TheDesk().simulated.get()); }

SimulatedUSBSwitch* USBSwitch() { return dynamic_cast<SimulatedUSBSwitch*>(TheDesk().simulated.get()); }

bool TurnComputer(unsigned port, bool on) {
  const SwitchChoice choice = OnDesk();
  // Port 0 is refused before the subtraction below, which turns port 1 into index 0. An unplugged
  // switch is accepted too.
  if (choice.kind == SwitchChoice::kNone || port == 0 || port > static_cast<unsigned>(choice.ports)) return false;
  if (SimulatedHIDSwitch* hid = HIDSwitch()) hid->SetPortAvailable(static_cast<int>(port) - 1, on);
  if (SimulatedUSBSwitch* usb = USBSwitch()) usb->SetPortAvailable(static_cast<int>(port) - 1, on);
  return true;
}

bool Hang() {
  if (SimulatedHIDSwitch* hid = HIDSwitch()) hid->FailWrites(faults::kEveryCall, kIOReturnNotResponding);
  if (SimulatedUSBSwitch* usb = USBSwitch()) usb->FailWrites(faults::kEveryCall, kIOReturnNotResponding);
  return OnDesk().kind != SwitchChoice::kNone;
}

std::vector<std::string> Describe() {
  const SwitchChoice choice = OnDesk();
  if (choice.kind == SwitchChoice::kNone) return {"switch: none"};
  std::vector<std::string> lines = {"switch: " + std::string(choice.kind == SwitchChoice::kHID ? "hid" : "usb") + ", " +
                                    std::to_string(choice.ports) + " ports, " +
                                    (IsPluggedIn() ? "plugged in" : "unplugged")};
  // The choice is not kNone here, so a switch that is not a HID one must be a USB one and the
  // dereference holds.
  const std::vector<std::string> state = HIDSwitch() ? DescribeHID(*HIDSwitch()) : DescribeUSB(*USBSwitch());
  for (const std::string& line : state) lines.push_back("  " + line);
  return lines;
}

}  // namespace desk
}  // namespace platform::devices

/*
 * Ties each part of the switch's state to its outside names, its field and the function that words
 * it, in one constant table. The line functions turn a snapshot into sentences through Say, while
 * the lookup and comparison functions walk the same rows, so a part's row alone puts it in their
 * results. Nothing is kept between calls: every function works on the snapshot it is passed.
 */
#include "control/SwitchState.h"

#include "control/Control.h"
#include "control/Texts.h"

namespace platform::control {
namespace {

// Ports 1, 2 and 4 give "1 2 4": the space goes before each number but the first. A port adds at
// least one digit, so a text still empty at the end means there were no ports.
std::string PortList(const std::vector<unsigned>& ports) {
  std::string list;
  for (unsigned port : ports) list += (list.empty() ? "" : " ") + std::to_string(port);
  return list.empty() ? "none" : list;
}

std::vector<std::string> SwitchLines(const SwitchState& state) {
  if (!state.switchPresent) return {Say(Text::kStatusNoSwitch)};
  // The format's %04x reads an unsigned from the variable arguments, so both IDs are made unsigned
  // first; the braces reject a narrowing conversion at compile time.
  return {Say(Text::kStatusSwitch, state.device.kind.c_str(), unsigned{state.device.vendorID},
              unsigned{state.device.productID})};
}

std::vector<std::string> PortLines(const SwitchState& state) {
  return {Say(Text::kStatusPorts, state.portCount, PortList(state.availablePorts).c_str())};
}

std::vector<std::string> SelectedLines(const SwitchState& state) {
  return {state.selectedPort ? Say(Text::kStatusSelected, state.selectedPort) : Say(Text::kStatusNoneSelected)};
}

std::vector<std::string> SettledLines(const SwitchState& state) {
  return {state.settledPort ? Say(Text::kStatusSettled, state.settledPort) : Say(Text::kStatusNotSettled)};
}

std::vector<std::string> AutoScanLines(const SwitchState& state) {
  return {Say(state.autoScan ? Text::kStatusAutoScanOn : Text::kStatusAutoScanOff)};
}

// Every port's hot key the program asked for, with what became of it: the keys in force and
// the ones refused are one list of lines, shown once for both parts.
std::vector<std::string> HotKeyLines(const SwitchState& state) {
  std::vector<std::string> lines;
  for (const PortHotKeyState& key : state.hotKeyStates)
    lines.push_back(Say(Text::kStatusHotKey, key.port, DescribeHotKey(key).c_str()));
  return lines;
}

std::vector<std::string> ComputerNameLines(const SwitchState& state) {
  std::vector<std::string> lines;
  for (const auto& [port, name] : state.computerNames) lines.push_back(Say(Text::kStatusComputerName, port, name.c_str()));
  return lines;
}

// The member's type picks the variant's alternative, so a field of a new type needs one in
// PartMember too. Rows that share a line function give identical lines, which the reader of the
// table has to drop.
constexpr PartDescription kDescriptions[] = {
    {Part::kSwitchPresent, "SwitchPresent", "b", "switch_present", &SwitchState::switchPresent, SwitchLines},
    {Part::kPortCount, "PortCount", "u", "port_count", &SwitchState::portCount, PortLines},
    {Part::kAvailablePorts, "AvailablePorts", "au", "available_ports", &SwitchState::availablePorts, PortLines},
    {Part::kSelectedPort, "SelectedPort", "u", "selected_port", &SwitchState::selectedPort, SelectedLines},
    {Part::kSettledPort, "SettledPort", "u", "settled_port", &SwitchState::settledPort, SettledLines},
    {Part::kAutoScan, "AutoScan", "b", "auto_scan", &SwitchState::autoScan, AutoScanLines},
    {Part::kSwitch, "Switch", "a{sv}", "switch", &SwitchState::device, SwitchLines},
    {Part::kHotKeys, "HotKeys", "a(us)", "hot_keys", &SwitchState::hotKeys, HotKeyLines},
    {Part::kComputerNames, "ComputerNames", "a{us}", "computer_names", &SwitchState::computerNames, ComputerNameLines},
    {Part::kHotKeyStates, "HotKeyStates", "a(ussu)", "hot_key_states", &SwitchState::hotKeyStates, HotKeyLines},
};

}  // namespace

std::span<const PartDescription> PartDescriptions() { return kDescriptions; }

const PartDescription& DescriptionOf(Part part) {
  for (const PartDescription& description : kDescriptions)
    if (description.part == part) return description;
  // Reached only for a part without a row; the caller then gets the first row, so the reference is
  // valid in every case.
  return kDescriptions[0];
}

std::vector<Part> AllParts() {
  std::vector<Part> parts;
  for (const PartDescription& description : kDescriptions) parts.push_back(description.part);
  return parts;
}

std::vector<Part> Differences(const SwitchState& before, const SwitchState& now) {
  std::vector<Part> parts;
  for (const PartDescription& description : kDescriptions) {
    // The visitor is compiled for every type in PartMember, so each needs a comparison. If only
    // settledPort goes from 0 to 2, the result is kSettledPort alone; equal snapshots give an
    // empty list.
    const bool differs = std::visit([&](auto member) { return before.*member != now.*member; }, description.member);
    if (differs) parts.push_back(description.part);
  }
  return parts;
}

}  // namespace platform::control

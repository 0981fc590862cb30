#include "control/Control.h"

#include <algorithm>
#include <optional>

#include "carbon/EventLoop.h"
#include "carbon/HotKeys.h"
#include "carbon/TileIcons.h"
#include "carbon/UserSide.h"
#include "control/Texts.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "iokit/HeldDevices.h"
#include "iokit/IOTypes.h"

namespace platform::control {
namespace {

constexpr MenuCommand kFirstPortCommand = 'SPC1';
constexpr MenuCommand kAutoScanCommand = 'Auto';
constexpr OSType kFirstHotKeySignature = 'PCH1';
constexpr unsigned kMostPorts = 4;

struct Model {
  std::optional<user::MenuView> dockMenu;  // as read after its last populate event
  SwitchState state;
  std::vector<std::function<void(const std::vector<Part>&)>> observers;
  bool passScheduled = false, reopenMenu = false;
};

Model& TheModel() {
  static auto& model = *new Model;  // to the end of the process: the loop's work may still reach it
  return model;
}

// The port of a port item of the Dock menu, 0 for any other item.
unsigned PortOfCommand(MenuCommand command) {
  return command >= kFirstPortCommand && command < kFirstPortCommand + kMostPorts ? command - kFirstPortCommand + 1 : 0;
}

std::string Localized(CFStringRef key) {
  CFStringRef text = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
  std::string localized = cf::ToUTF8(text);
  if (text) CFRelease(text);
  return localized;
}

std::vector<std::pair<unsigned, std::string>> PortHotKeys() {
  std::vector<std::pair<unsigned, std::string>> keys;
  for (const carbon::RegisteredHotKey& hotKey : carbon::RegisteredHotKeys()) {
    const OSType signature = hotKey.id.signature;
    if (signature < kFirstHotKeySignature || signature >= kFirstHotKeySignature + kMostPorts) continue;
    keys.emplace_back(signature - kFirstHotKeySignature + 1, carbon::HotKeyDescription(hotKey));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The held switch's own port count, whichever of its computers are on (the Dock menu lists only
// the ports whose computer is on): the program registers a port hot key for each of the switch's
// ports whenever it opens one.
unsigned PortCountOf(const std::vector<std::pair<unsigned, std::string>>& portHotKeys) {
  return portHotKeys.empty() ? 0 : portHotKeys.back().first;
}

// What the person sees now, from the last read of the Dock menu.
SwitchState ReadState() {
  Model& model = TheModel();
  SwitchState state;
  state.hotKeys = PortHotKeys();
  const std::vector<iokit::HeldDevice> held = iokit::HeldDevices();
  if (held.empty()) return state;
  state.switchPresent = true;
  state.device = held.front();
  state.portCount = PortCountOf(state.hotKeys);
  if (!model.dockMenu) return state;
  const std::string stopAutoScan = Localized(CFSTR("Stop Auto-Scan"));
  for (const user::MenuItemView& item : model.dockMenu->items) {
    if (item.separator) continue;
    if (item.command == kAutoScanCommand) state.autoScan = item.text == stopAutoScan;
    const unsigned port = PortOfCommand(item.command);
    if (port == 0 || !item.enabled) continue;
    state.availablePorts.push_back(port);
    if (item.mark) state.selectedPort = port;
  }
  std::sort(state.availablePorts.begin(), state.availablePorts.end());
  // Until the next poll the tile may still show the port selected before.
  if (user::DockTilePort() == state.selectedPort) state.settledPort = state.selectedPort;
  return state;
}

void Update() {
  Model& model = TheModel();
  SwitchState now = ReadState();
  const std::vector<Part> changed = Differences(model.state, now);
  if (changed.empty()) return;
  model.state = std::move(now);
  for (const auto& observer : model.observers) observer(changed);
}

// The work of the loop's next pass; the events that ask for it may come from inside the
// program's or the registry's own work, where the menu must not be opened.
void Pass() {
  Model& model = TheModel();
  model.passScheduled = false;
  if (model.reopenMenu) {
    model.reopenMenu = false;
    if (user::OpenDockMenu()) return;  // the menu's observer updates the state
  }
  Update();
}

void Schedule(bool reopenMenu) {
  Model& model = TheModel();
  model.reopenMenu = model.reopenMenu || reopenMenu;
  if (model.passScheduled) return;
  model.passScheduled = true;
  carbon::HandToEventLoop(Pass);
}

Outcome Refused(Refusal refusal, const RefusalValues& values = {}) { return {refusal, SayRefusal(refusal, values)}; }

// The program sends the choice's command to the switch while it handles the choice: done only
// when the last transfer it made reached the switch.
Outcome OutcomeOfChoice(OSStatus status, const iokit::Transfers& before) {
  if (status != noErr) return Refused(Refusal::kMenuRefused, {.status = status});
  const iokit::Transfers after = iokit::CommandTransfers();
  if (after.count != before.count && after.lastStatus != kIOReturnSuccess) return Refused(Refusal::kSwitchDidNotAnswer);
  return {};
}

void Choose(MenuCommand command, std::function<void(Outcome)> done) {
  Model& model = TheModel();
  if (!model.dockMenu) return done(Refused(Refusal::kMenuRefused, {.status = menuNotFoundErr}));
  for (const user::MenuItemView& item : model.dockMenu->items) {
    if (item.command != command) continue;
    // The monitors switched first (the switch gate) make no command transfers.
    const iokit::Transfers before = iokit::CommandTransfers();
    user::ChooseOpenedDockMenuItem(*model.dockMenu, item.index,
                                   [before, done](OSStatus status) { done(OutcomeOfChoice(status, before)); });
    return;
  }
  done(Refused(Refusal::kMenuRefused, {.status = menuItemNotFoundErr}));
}

Outcome Choose(MenuCommand command) {
  Outcome outcome;
  Choose(command, [&outcome](Outcome told) { outcome = std::move(told); });
  return outcome;
}

}  // namespace

std::vector<Part> Differences(const SwitchState& before, const SwitchState& now) {
  std::vector<Part> parts;
  auto differs = [&](Part part, bool different) {
    if (different) parts.push_back(part);
  };
  differs(Part::kSwitchPresent, before.switchPresent != now.switchPresent);
  differs(Part::kPortCount, before.portCount != now.portCount);
  differs(Part::kAvailablePorts, before.availablePorts != now.availablePorts);
  differs(Part::kSelectedPort, before.selectedPort != now.selectedPort);
  differs(Part::kSettledPort, before.settledPort != now.settledPort);
  differs(Part::kAutoScan, before.autoScan != now.autoScan);
  differs(Part::kSwitch, before.device != now.device);
  differs(Part::kHotKeys, before.hotKeys != now.hotKeys);
  return parts;
}

void Start() {
  static bool started = false;  // the observers are the process's
  if (started) return Schedule(true);
  started = true;
  user::OnDockMenuOpen([](const user::MenuView& menu) {
    TheModel().dockMenu = menu;
    Update();
  });
  user::OnDockMenuChoice([] { Schedule(true); });
  user::OnDockTileChange([] { Schedule(true); });
  iokit::OnHeldDevicesChange([] { Schedule(true); });
  carbon::OnHotKeysChange([] { Schedule(false); });
  Schedule(true);
}

const SwitchState& State() { return TheModel().state; }

std::string SayRefusal(Refusal refusal, const RefusalValues& values) {
  switch (refusal) {
    case Refusal::kNoSwitch:
      return Say(Text::kNoSwitch);
    case Refusal::kNoSuchPort:
      if (values.portCount == 1) return Say(Text::kNoSuchPortOfOne, values.port);
      return Say(Text::kNoSuchPort, values.portCount, values.port);
    case Refusal::kInvalidPort:
      return Say(Text::kPortZero);
    case Refusal::kPortUnavailable:
      return Say(Text::kPortUnavailable, values.port);
    case Refusal::kMenuRefused:
      return Say(Text::kMenuRefused, values.status);
    case Refusal::kNoWindow:
      return Say(Text::kNoWindow);
    case Refusal::kSwitchDidNotAnswer:
      return Say(Text::kSwitchDidNotAnswer);
    case Refusal::kDone:
      break;
  }
  return "";
}

void SelectPort(unsigned port, std::function<void(Outcome)> done) {
  const SwitchState& state = State();
  if (!state.switchPresent) return done(Refused(Refusal::kNoSwitch));
  if (port == 0) return done(Refused(Refusal::kInvalidPort));
  if (port > state.portCount) return done(Refused(Refusal::kNoSuchPort, {.port = port, .portCount = state.portCount}));
  if (!std::count(state.availablePorts.begin(), state.availablePorts.end(), port))
    return done(Refused(Refusal::kPortUnavailable, {.port = port}));
  Choose(kFirstPortCommand + port - 1, std::move(done));
}

Outcome SetAutoScan(bool on) {
  const SwitchState& state = State();
  if (!state.switchPresent) return Refused(Refusal::kNoSwitch);
  if (state.autoScan == on) return {};
  return Choose(kAutoScanCommand);
}

Outcome ShowSettings() {
  if (!user::WindowsReachAPerson()) return Refused(Refusal::kNoWindow);
  user::ShowApplication();
  return {};
}

void Quit() { user::Quit(); }

void OnStateChange(std::function<void(const std::vector<Part>&)> observer) {
  TheModel().observers.push_back(std::move(observer));
}

}  // namespace platform::control

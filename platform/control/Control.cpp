#include "control/Control.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "carbon/EventLoop.h"
#include "carbon/HotKeys.h"
#include "carbon/SwitchGate.h"
#include "carbon/TileIcons.h"
#include "carbon/UserSide.h"
#include "computers/Computers.h"
#include "control/Texts.h"
#include "iokit/HeldDevices.h"
#include "iokit/IOTypes.h"

namespace platform::control {
namespace {

constexpr MenuCommand kFirstPortCommand = 'SPC1';
constexpr MenuCommand kAutoScanCommand = 'Auto';

// What the person last saw of the switch's ports and auto-scan: the Dock menu as the program
// populated it, then each choice from it that reached the switch, and each port the tile
// showed since (the switch moving by itself, from its own button or its scan).
struct Seen {
  std::vector<unsigned> availablePorts;
  unsigned selectedPort = 0;
  bool autoScan = false;
};

struct Model {
  std::optional<user::MenuView> dockMenu;  // as read after its last populate event
  Seen seen;
  SwitchState state;
  std::vector<std::function<void(const std::vector<Part>&)>> observers;
  bool passScheduled = false, reopenMenu = false, followTile = false;
  iokit::Transfers beforeChoice;  // as they stood when the last Dock menu choice was delivered
  bool choiceReached = true;      // whether that choice's command reached the switch
};

Model& TheModel() {
  static auto& model = *new Model;  // to the end of the process: the loop's work may still reach it
  return model;
}

std::vector<std::pair<unsigned, std::string>> PortHotKeys() {
  std::vector<std::pair<unsigned, std::string>> keys;
  for (const carbon::RegisteredHotKey& hotKey : carbon::RegisteredHotKeys()) {
    if (const unsigned port = carbon::PortOfHotKeySignature(hotKey.id.signature)) keys.emplace_back(port, carbon::HotKeyDescription(hotKey));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

struct StateName {
  carbon::HotKeyState state;
  const char* name;
  Text described;
};

constexpr StateName kStateNames[] = {
    {carbon::HotKeyState::kRegistered, "registered", Text::kHotKeyRegistered},
    {carbon::HotKeyState::kGrabbed, "grabbed", Text::kHotKeyGrabbed},
    {carbon::HotKeyState::kBinding, "binding", Text::kHotKeyBinding},
    {carbon::HotKeyState::kBound, "bound", Text::kHotKeyBound},
    {carbon::HotKeyState::kDesktopShortcut, "desktop-shortcut", Text::kHotKeyDesktopShortcut},
    {carbon::HotKeyState::kHeldElsewhere, "held-elsewhere", Text::kHotKeyHeldElsewhere},
    {carbon::HotKeyState::kSameKey, "same-key", Text::kHotKeySameKey},
    {carbon::HotKeyState::kUnavailable, "unavailable", Text::kHotKeyUnavailable},
    {carbon::HotKeyState::kNoSuchKey, "no-such-key", Text::kHotKeyNoSuchKey},
};

// The held switch's own port count, whichever of its computers are on (the Dock menu lists only
// the ports whose computer is on): the program registers a port hot key for each of the switch's
// ports whenever it opens one: those refused count too (the last port's key may repeat another's).
unsigned PortCountOf(const std::vector<PortHotKeyState>& portHotKeys) {
  return portHotKeys.empty() ? 0 : portHotKeys.back().port;
}

// The ports the computers' file names, in port order.
PortNames ComputerNames() {
  PortNames names;
  for (const auto& [port, computer] : computers::CurrentComputers().ports)
    if (!computer.name.empty()) names[port] = computer.name;
  return names;
}

// The ports and auto-scan of the Dock menu as the program populated it.
Seen SeenIn(const user::MenuView& menu) {
  Seen seen;
  for (const user::MenuItemView& item : menu.items) {
    if (item.separator) continue;
    if (item.command == kAutoScanCommand) seen.autoScan = item.textKey == "Stop Auto-Scan";
    const unsigned port = carbon::PortOfMenuCommand(item.command);
    if (port == 0 || !item.enabled) continue;
    seen.availablePorts.push_back(port);
    if (item.mark) seen.selectedPort = port;
  }
  std::sort(seen.availablePorts.begin(), seen.availablePorts.end());
  return seen;
}

// The port the switch is on is one the Dock menu lists, whichever computers are on.
void Select(Seen& seen, unsigned port) {
  seen.selectedPort = port;
  auto at = std::lower_bound(seen.availablePorts.begin(), seen.availablePorts.end(), port);
  if (at == seen.availablePorts.end() || *at != port) seen.availablePorts.insert(at, port);
}

// What the person sees now.
SwitchState ReadState() {
  Model& model = TheModel();
  SwitchState state;
  state.hotKeys = PortHotKeys();
  state.computerNames = ComputerNames();
  state.hotKeyStates = PortHotKeyStates();
  const std::vector<iokit::HeldDevice> held = iokit::HeldDevices();
  if (held.empty()) {
    model.seen = {};  // the next switch's menu is read when it is held
    return state;
  }
  state.switchPresent = true;
  state.device = held.front();
  state.portCount = PortCountOf(state.hotKeyStates);
  state.availablePorts = model.seen.availablePorts;
  state.selectedPort = model.seen.selectedPort;
  state.autoScan = model.seen.autoScan;
  // The tile shows a port once the switch has settled on it: until then, after a choice, it
  // still shows the port before (or no port while the switch moves).
  if (state.selectedPort != 0 && user::DockTilePort() == state.selectedPort) state.settledPort = state.selectedPort;
  return state;
}

void Update() {
  Model& model = TheModel();
  SwitchState now = ReadState();
  const std::vector<Part> changed = Differences(model.state, now);
  if (changed.empty()) return;
  // Stored before the observers run, so that one calling State() sees the new values.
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
  if (std::exchange(model.followTile, false)) {
    if (std::optional<unsigned> port = user::DockTilePort()) Select(model.seen, *port);
  }
  Update();
}

// The Dock menu is opened again only where nothing else tells what it would show: at the
// start and when the devices held change (a switch plugged in, another one, none).
void Schedule(bool reopenMenu, bool followTile = false) {
  Model& model = TheModel();
  model.reopenMenu = model.reopenMenu || reopenMenu;
  model.followTile = model.followTile || followTile;
  if (model.passScheduled) return;
  model.passScheduled = true;
  carbon::HandToEventLoop(Pass);
}

// A Dock menu choice delivered, the person's or the interface's: the program sends the
// choice's command to the switch while it handles it, so the choice is known to have reached
// the switch when the last transfer it made did; then the state is what was chosen.
void Chosen(MenuCommand command, OSStatus status) {
  Model& model = TheModel();
  const unsigned port = carbon::PortOfMenuCommand(command);
  if (status != noErr || (port == 0 && command != kAutoScanCommand)) return;
  const iokit::Transfers after = iokit::CommandTransfers();
  if (after.count == model.beforeChoice.count) {
    model.choiceReached = true;
    return Schedule(true);  // nothing reached the switch: only the menu tells what it shows
  }
  model.choiceReached = after.lastStatus == kIOReturnSuccess;
  if (!model.choiceReached) return;
  if (port != 0) {
    Select(model.seen, port);
  } else {
    model.seen.autoScan = !model.seen.autoScan;
  }
  Update();
}

Outcome Refused(Refusal refusal, const RefusalValues& values = {}) { return {refusal, SayRefusal(refusal, values)}; }

void Choose(MenuCommand command, std::function<void(Outcome)> done) {
  Model& model = TheModel();
  if (!model.dockMenu) return done(Refused(Refusal::kMenuRefused, {.status = menuNotFoundErr}));
  for (const user::MenuItemView& item : model.dockMenu->items) {
    if (item.command != command) continue;
    // Told once the choice was delivered: later when the monitors are switched first (the
    // switch gate); Chosen has seen by then whether it reached the switch.
    user::ChooseOpenedDockMenuItem(*model.dockMenu, item.index, [done](OSStatus status) {
      if (status != noErr) return done(Refused(Refusal::kMenuRefused, {.status = status}));
      if (!TheModel().choiceReached) return done(Refused(Refusal::kSwitchDidNotAnswer));
      done({});
    });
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

void Start() {
  static bool started = false;  // the observers are the process's
  if (started) return Schedule(true);
  started = true;
  user::OnDockMenuOpen([](const user::MenuView& menu) {
    Model& model = TheModel();
    model.dockMenu = menu;
    model.seen = SeenIn(menu);
    model.followTile = false;  // the menu read is as new as the tile
    Update();
  });
  user::OnDockMenuChoice(
      [] {
        TheModel().beforeChoice = iokit::CommandTransfers();
        TheModel().choiceReached = true;
      },
      Chosen);
  user::OnDockTileChange([] { Schedule(false, true); });
  iokit::OnHeldDevicesChange([] { Schedule(true); });
  carbon::OnHotKeysChange([] { Schedule(false); });
  computers::OnComputersChange([] { Schedule(false); });
  Schedule(true);
}

std::vector<PortHotKeyState> PortHotKeyStates() {
  std::vector<PortHotKeyState> states;
  for (const carbon::HotKeyOutcome& outcome : carbon::HotKeyOutcomes()) {
    const unsigned port = carbon::PortOfHotKeySignature(outcome.id.signature);
    if (port == 0) continue;
    const auto named = std::find_if(std::begin(kStateNames), std::end(kStateNames),
                                    [&](const StateName& each) { return each.state == outcome.state; });
    states.push_back({port, named->name, outcome.key, carbon::PortOfHotKeySignature(outcome.sameAs.signature)});
  }
  std::sort(states.begin(), states.end(),
            [](const PortHotKeyState& one, const PortHotKeyState& other) { return one.port < other.port; });
  return states;
}

std::string DescribeHotKey(const PortHotKeyState& hotKey) {
  const auto named = std::find_if(std::begin(kStateNames), std::end(kStateNames),
                                  [&](const StateName& each) { return hotKey.state == each.name; });
  if (named == std::end(kStateNames)) return hotKey.key;
  return Say(named->described, hotKey.key.c_str(), hotKey.state == "same-key" ? hotKey.sameAs : hotKey.port);
}

// A reference to the live state: copy it to keep its values across a later Update.
const SwitchState& State() { return TheModel().state; }

unsigned PortCountOfHotKeys() { return PortCountOf(PortHotKeyStates()); }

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
  auto listed = [&] { return std::count(state.availablePorts.begin(), state.availablePorts.end(), port) != 0; };
  // The computers on are as the Dock menu was read last; one turned on since shows only when the
  // menu is read again, as a person would open it to find the port.
  if (!listed()) user::OpenDockMenu();
  if (!listed()) return done(Refused(Refusal::kPortUnavailable, {.port = port}));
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

// The switch driven from outside the desktop's windows, on the virtual clock: what it reads
// off the Dock menu, the tile and the registry, what it chooses, what it refuses, and when it
// tells its observers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Locale.h"
#include "RunningApplication.h"
#include "StderrCapture.h"
#include "app/DockIcon.h"
#include "app/HotKeys.h"
#include "app/KVMSwitch.h"
#include "carbon/UserSide.h"
#include "control/Control.h"
#include "SelectPortNow.h"
#include "corefoundation/CFBundle.h"

namespace control = platform::control;
using control::Part;
using control::Refusal;

namespace {

// The loop's pending work done: what control/ asked for on the loop's next pass.
void RunPendingPasses() { RunCurrentEventLoop(0.01); }

class Control : public testing::Test {
 protected:
  void SetUp() override {
    control::Start();
    // Observers stay for the life of the process: this one tells the test that runs now.
    static const bool observing = [] {
      control::OnStateChange([](const std::vector<Part>& parts) {
        if (heard) heard->push_back(parts);
      });
      return true;
    }();
    (void)observing;
    heard = &changes;
  }
  void TearDown() override { heard = nullptr; }
  // A four-port HID switch on port 2 (index 1) with the ports of `availablePorts` (bit 0 for
  // port 1) available, the tile showing its settled port, and its port hot keys registered
  // as the program registers them on opening a switch.
  void HoldSwitch(UInt8 availablePorts = 0b1011, bool withHotKeys = true, bool autoScan = false) {
    HeldSwitch::HIDOptions options;
    options.port = 1;
    options.availablePorts = availablePorts;
    options.autoScan = autoScan;
    held = std::make_unique<HeldSwitch>(options);
    ChangeDockIcon(1);
    if (withHotKeys) RegisterHotKeys();
    RunPendingPasses();
    held->TakeWire();
    changes.clear();
  }

  StderrCapture quiet;  // the program's status lines
  RunningApplication running;
  std::unique_ptr<HeldSwitch> held;
  std::vector<std::vector<Part>> changes;
  static inline std::vector<std::vector<Part>>* heard = nullptr;
};

TEST_F(Control, TheStateIsWhatTheDockMenuTheTileTheRegistryAndTheHotKeysShow) {
  HoldSwitch();
  const control::SwitchState& state = control::State();
  EXPECT_TRUE(state.switchPresent);
  EXPECT_EQ(state.portCount, 4u);
  EXPECT_EQ(state.availablePorts, (std::vector<unsigned>{1, 2, 4}));
  EXPECT_EQ(state.selectedPort, 2u);
  EXPECT_EQ(state.settledPort, 2u);
  EXPECT_FALSE(state.autoScan);
  EXPECT_EQ(state.device, (platform::iokit::HeldDevice{"hid", 0x10D5, 0x5500}));
  EXPECT_EQ(state.hotKeys.size(), 4u);
}

// The Dock menu lists only the ports whose computer is on: the port count is the switch's own,
// and a port past the last one listed is unavailable, not missing.
TEST_F(Control, ThePortCountIsTheSwitchsOwnWhileItsUpperComputersAreOff) {
  HoldSwitch(0b0011);
  EXPECT_EQ(control::State().portCount, 4u);
  EXPECT_EQ(control::State().availablePorts, (std::vector<unsigned>{1, 2}));
  const control::Outcome outcome = SelectPortNow(4);
  EXPECT_EQ(outcome.refusal, Refusal::kPortUnavailable);
  EXPECT_EQ(outcome.message, "Port 4 of the switch is not available now.");
  EXPECT_EQ(SelectPortNow(5).message, "The switch has 4 ports; there is no port 5.");
}

// A "HOTKEY.CFG" may give the last port the key of another: its registration is refused, and the
// port still counts, shown as having that port's key.
TEST_F(Control, APortWhoseKeyIsAnothersCountsAndIsShownAsTheSameKey) {
  HoldSwitch();
  KVMSwitch.hotKeys[3].keyCode = 18;
  RegisterHotKeys();
  RunPendingPasses();
  const control::SwitchState& state = control::State();
  EXPECT_EQ(state.portCount, 4u);
  EXPECT_EQ(state.hotKeys.size(), 3u) << "the keys in force";
  ASSERT_EQ(state.hotKeyStates.size(), 4u);
  EXPECT_EQ(state.hotKeyStates[0], (control::PortHotKeyState{1, "registered", "Ctrl+Alt+1", 0}));
  EXPECT_EQ(state.hotKeyStates[3], (control::PortHotKeyState{4, "same-key", "Ctrl+Alt+1", 1}));
  EXPECT_EQ(control::DescribeHotKey(state.hotKeyStates[3]), "Ctrl+Alt+1 (not working: the same key as Computer 1's)");
  EXPECT_EQ(SelectPortNow(4).refusal, Refusal::kDone) << "port 4 is the switch's";
}

TEST_F(Control, SelectPortChoosesTheDockItemAndRefusesWhatAPersonCouldNotChoose) {
  HoldSwitch();
  struct Case {
    unsigned port;
    Refusal refusal;
    std::string message;
  };
  const Case refused[] = {
      {0, Refusal::kInvalidPort, "Ports are numbered from 1; there is no port 0."},
      {3, Refusal::kPortUnavailable, "Port 3 of the switch is not available now."},
      {5, Refusal::kNoSuchPort, "The switch has 4 ports; there is no port 5."},
  };
  for (const Case& each : refused) {
    const control::Outcome outcome = SelectPortNow(each.port);
    EXPECT_EQ(outcome.refusal, each.refusal) << each.port;
    EXPECT_EQ(outcome.message, each.message);
  }
  EXPECT_TRUE(held->TakeWire().empty()) << "nothing reached the switch";
  EXPECT_EQ(SelectPortNow(4).refusal, Refusal::kDone);
  EXPECT_EQ(held->TakeWire(), (std::vector<std::vector<UInt8>>{Command8({4, 0x81, 3})}));
  EXPECT_EQ(control::State().selectedPort, 4u) << "the port chosen, as the command reached the switch";
  EXPECT_EQ(control::State().settledPort, 0u) << "the tile still shows port 2";
}

TEST_F(Control, SetAutoScanChoosesTheItemOnlyWhenItsStateDiffers) {
  HoldSwitch();
  EXPECT_EQ(control::SetAutoScan(false).refusal, Refusal::kDone);
  EXPECT_TRUE(held->TakeWire().empty());
  EXPECT_EQ(control::SetAutoScan(true).refusal, Refusal::kDone);
  EXPECT_EQ(held->TakeWire().size(), 1u);
  RunPendingPasses();
  EXPECT_TRUE(control::State().autoScan);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), (std::vector<Part>{Part::kAutoScan}));
}

// The program reads the switch's status for the Dock menu's populate event: the interface opens
// the menu only at the start and when the devices held change. After its own choice it knows
// what it chose; the tile tells when the switch settled, and where it went by itself.
TEST_F(Control, AChoiceAndTheTileChangesItBringsReadTheSwitchNoMore) {
  HoldSwitch();
  auto& simulated = static_cast<platform::devices::SimulatedHIDSwitch&>(*held->simulated);
  const size_t readsBefore = simulated.Reads().size();
  ASSERT_EQ(SelectPortNow(4).refusal, Refusal::kDone);
  EXPECT_EQ(simulated.Reads().size(), readsBefore) << "choosing the port read nothing";
  ASSERT_EQ(changes.size(), 1u) << "told before the call returns";
  EXPECT_EQ(changes[0], (std::vector<Part>{Part::kSelectedPort, Part::kSettledPort}));
  ChangeDockIcon(-1);  // the program's poll: the switch moving
  RunPendingPasses();
  EXPECT_EQ(control::State().selectedPort, 4u);
  ChangeDockIcon(3);  // settled on port 4
  RunPendingPasses();
  EXPECT_EQ(simulated.Reads().size(), readsBefore) << "no status read of the interface's own";
  EXPECT_EQ(control::State().selectedPort, 4u);
  EXPECT_EQ(control::State().settledPort, 4u);
  EXPECT_EQ(control::State().availablePorts, (std::vector<unsigned>{1, 2, 4}));
  EXPECT_EQ(changes.back(), (std::vector<Part>{Part::kSettledPort}));
  ASSERT_EQ(control::SetAutoScan(true).refusal, Refusal::kDone);
  RunPendingPasses();
  EXPECT_TRUE(control::State().autoScan);
  EXPECT_EQ(simulated.Reads().size(), readsBefore);
}

// The switch's own button or its scan moves it: the tile shows the port it settled on, and the
// port is one the Dock menu lists now, whichever computers were on when it was read.
TEST_F(Control, TheSelectedPortFollowsTheTileWhenTheSwitchMovesByItself) {
  HoldSwitch();
  ChangeDockIcon(2);  // port 3, off when the menu was read
  RunPendingPasses();
  EXPECT_EQ(control::State().selectedPort, 3u);
  EXPECT_EQ(control::State().settledPort, 3u);
  EXPECT_EQ(control::State().availablePorts, (std::vector<unsigned>{1, 2, 3, 4}));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (std::vector<Part>{Part::kAvailablePorts, Part::kSelectedPort, Part::kSettledPort}));
  ChangeDockIcon(-1);
  RunPendingPasses();
  EXPECT_EQ(control::State().selectedPort, 3u) << "no port shown: not settled, still the last one";
  EXPECT_EQ(control::State().settledPort, 0u);
}

// A Dock menu a person opens still has the program read the switch, and that read is the state;
// the person's choice from it is known as the interface's own is.
TEST_F(Control, APersonsMenuReadsTheSwitchAndTheirChoiceIsTheState) {
  HoldSwitch();
  auto& simulated = static_cast<platform::devices::SimulatedHIDSwitch&>(*held->simulated);
  const size_t readsBefore = simulated.Reads().size();
  const std::optional<platform::user::MenuView> menu = platform::user::OpenDockMenu();
  ASSERT_TRUE(menu);
  EXPECT_GT(simulated.Reads().size(), readsBefore) << "the program read the switch for its menu";
  const size_t readsOfTheMenu = simulated.Reads().size();
  for (const platform::user::MenuItemView& item : menu->items)
    if (item.command == 'SPC1') {
      EXPECT_EQ(platform::user::ChooseOpenedDockMenuItem(*menu, item.index), noErr);
    }
  RunPendingPasses();
  EXPECT_EQ(control::State().selectedPort, 1u);
  EXPECT_EQ(simulated.Reads().size(), readsOfTheMenu);
}

// The computers on are as the Dock menu was read last: a port not listed then is looked for in
// the menu read again before it is refused, so a computer turned on since can be chosen.
TEST_F(Control, APortNotListedIsLookedForInTheMenuReadAgainBeforeItIsRefused) {
  HoldSwitch();
  auto& simulated = static_cast<platform::devices::SimulatedHIDSwitch&>(*held->simulated);
  size_t reads = simulated.Reads().size();
  EXPECT_EQ(SelectPortNow(3).message, "Port 3 of the switch is not available now.");
  EXPECT_GT(simulated.Reads().size(), reads) << "the menu read again";
  EXPECT_TRUE(held->TakeWire().empty()) << "nothing sent";
  simulated.SetPortAvailable(2, true);  // computer 3 turned on
  EXPECT_EQ(control::State().availablePorts, (std::vector<unsigned>{1, 2, 4})) << "as the menu was read";
  reads = simulated.Reads().size();
  EXPECT_EQ(SelectPortNow(3).refusal, Refusal::kDone);
  EXPECT_GT(simulated.Reads().size(), reads) << "the menu read again";
  EXPECT_EQ(control::State().availablePorts, (std::vector<unsigned>{1, 2, 3, 4}));
  EXPECT_EQ(control::State().selectedPort, 3u);
  reads = simulated.Reads().size();
  EXPECT_EQ(SelectPortNow(4).refusal, Refusal::kDone);
  EXPECT_EQ(simulated.Reads().size(), reads) << "a listed port is chosen without a read";
}

// A command the switch did not take changes nothing of what the person sees.
TEST_F(Control, AChoiceThatDidNotReachTheSwitchLeavesTheState) {
  HoldSwitch();
  auto& simulated = static_cast<platform::devices::SimulatedHIDSwitch&>(*held->simulated);
  simulated.FailWrites(10, kIOReturnTimeout);  // every try of the command
  EXPECT_EQ(SelectPortNow(4).refusal, Refusal::kSwitchDidNotAnswer);
  RunPendingPasses();
  EXPECT_EQ(control::State().selectedPort, 2u);
  EXPECT_TRUE(changes.empty());
}

// The Dock menu's auto-scan item says what the switch does in the person's language; the
// interface knows it by the key its text came from.
TEST_F(Control, AutoScanIsReadFromTheMenuItemsKeyInAnyLanguage) {
  platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "C"}) {
    ScopedLocale language(locale);
    for (bool scanning : {true, false}) {
      HoldSwitch(0b1011, true, scanning);
      control::Start();  // the menu read again, as when a switch is plugged in
      RunPendingPasses();
      EXPECT_EQ(control::State().autoScan, scanning) << locale;
      held.reset();
      RunPendingPasses();
    }
  }
}

TEST_F(Control, WithoutASwitchEveryActionOnItIsRefused) {
  RunPendingPasses();
  EXPECT_FALSE(control::State().switchPresent);
  EXPECT_EQ(control::State().portCount, 0u);
  for (const control::Outcome& outcome : {SelectPortNow(1), control::SetAutoScan(true)}) {
    EXPECT_EQ(outcome.refusal, Refusal::kNoSwitch);
    EXPECT_EQ(outcome.message, "No KVM switch is connected.");
  }
}

TEST_F(Control, ObserversHearOfTheSwitchTheTileAndTheHotKeysOnceTheLoopHasPassed) {
  HoldSwitch(0b1011, false);
  ChangeDockIcon(-1);  // the switch moving: the tile shows no port
  EXPECT_TRUE(changes.empty()) << "told on the loop's next pass, not inside the program's own work";
  RunPendingPasses();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (std::vector<Part>{Part::kSettledPort}));
  RegisterHotKeys();
  RunPendingPasses();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1], (std::vector<Part>{Part::kPortCount, Part::kHotKeys, Part::kHotKeyStates}))
      << "the port count comes with them";
  EXPECT_EQ(control::State().hotKeys.size(), 4u);
  EXPECT_EQ(control::State().hotKeys[1], (std::pair<unsigned, std::string>{2, "Ctrl+Alt+2"}));
  held.reset();
  RunPendingPasses();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[2].front(), Part::kSwitchPresent) << "the device interface released";
  EXPECT_FALSE(control::State().switchPresent);
}

}  // namespace

namespace {

TEST_F(Control, ShowSettingsIsRefusedWhereNoFrontEndShowsTheWindow) {
  platform::user::SetWindowsReachAPerson(false);
  const control::Outcome refused = control::ShowSettings();
  EXPECT_EQ(refused.refusal, Refusal::kNoWindow);
  EXPECT_EQ(refused.message, "Orrendel runs with no window to show (--front-end none).");
  EXPECT_FALSE(platform::user::FrontWindow()) << "nothing was shown";
  platform::user::SetWindowsReachAPerson(true);
  EXPECT_EQ(control::ShowSettings().refusal, Refusal::kDone);
  ASSERT_TRUE(platform::user::FrontWindow());
}

TEST(Refusals, AreSaidWithTheirValuesInTheLanguageOfTheProcess) {
  platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
  ScopedLocale german("de_DE.UTF-8");
  struct Case {
    Refusal refusal;
    control::RefusalValues values;
    std::string sentence;
  };
  const Case cases[] = {
      {Refusal::kNoSwitch, {}, "Kein KVM-Umschalter ist angeschlossen."},
      {Refusal::kNoSuchPort, {.port = 7, .portCount = 4}, "Der Umschalter hat 4 Anschlüsse; Anschluss 7 gibt es nicht."},
      {Refusal::kNoSuchPort, {.port = 2, .portCount = 1}, "Der Umschalter hat 1 Anschluss; Anschluss 2 gibt es nicht."},
      {Refusal::kInvalidPort, {}, "Anschlüsse werden ab 1 gezählt; Anschluss 0 gibt es nicht."},
      {Refusal::kPortUnavailable, {.port = 3}, "Anschluss 3 des Umschalters ist gerade nicht verfügbar."},
      {Refusal::kMenuRefused, {.status = -5401}, "Das Dock-Menü hat die Wahl abgelehnt (Status -5401)."},
      {Refusal::kNoWindow, {}, "Orrendel läuft ohne ein Fenster, das es zeigen könnte (--front-end none)."},
  };
  for (const Case& each : cases) EXPECT_EQ(control::SayRefusal(each.refusal, each.values), each.sentence);
}

}  // namespace

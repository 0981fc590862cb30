/*
 * Drives the running application by simulated user actions and Carbon events, and checks what
 * comes out: bytes on the switch's wire, the shared KVMSwitch record, menus, windows and stderr.
 * The fixture holds a fresh RunningApplication for each test. Tests either take a HeldSwitch from
 * Hold or let discovery find a simulated switch, which needs Attach and then Deliver before the
 * application reacts. What the switch received while being opened is taken or skipped first, so
 * that later comparisons see the test's own commands alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../discovery/Discovery.h"
#include "RunningApplication.h"
#include "StderrCapture.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"
#include "ui/MainWindow.h"

namespace faults = platform::faults;
namespace user = platform::user;
using Wire = std::vector<std::vector<UInt8>>;
using platform::devices::SimulatedHIDSwitch;
using platform::devices::SimulatedUSBSwitch;
using testing::ElementsAre;

namespace {

// Must equal neither TRANSPORT_ value: Hold then returns null and TransportName gives "none".
constexpr int kNoSwitch = 0;

// Delivers what discovery's notification port holds, as the event loop does.
void Deliver() {
  // The condition does the work. Passes repeat until one returns false, so a source signalled
  // during a pass is performed as well.
  while (platform::runloop::PerformSignalledSources()) {
  }
}

// The commands that reached the switch since the count of them was `since`.
Wire ReceivedSince(const platform::devices::SimulatedSwitch& simulated, size_t since) {
  // Copies from the switch's log without emptying it, unlike TakeWire, so the caller must note the
  // log's size beforehand. A `since` equal to the size gives an empty wire.
  Wire wire;
  for (size_t i = since; i < simulated.Received().size(); ++i) wire.push_back(simulated.Received()[i].bytes);
  return wire;
}

// Discovery started and the session switched out, the switch is plugged in and only recorded:
// what discovery wrote.
std::string RecordWhileTheSessionIsOut(SimulatedHIDSwitch& hidSwitch) {
  // The order matters: discovery has to be listening before the attach, and the session has to be
  // out before Deliver, or the switch would be opened instead of recorded. The capture begins
  // last, so the result holds nothing written by the earlier steps.
  EXPECT_EQ(HIDSetMatchingDevices(&KVMSwitch, DeviceList, VendorCount), kIOReturnSuccess);
  EXPECT_EQ(user::SwitchSessionOut(), noErr);
  hidSwitch.Attach();
  StderrCapture capture;
  Deliver();
  return capture.Stop();
}

// The person presses Control+Option and the key of each port, port 1 first.
void PressEachPortsHotKey(int ports) {
  // Virtual key codes 18 to 21 are the digits 1 to 4 on the main keyboard, in unbroken order, so
  // the third port is code 20.
  for (int port = 0; port < ports; ++port) user::PressKey(static_cast<UInt32>(18 + port), controlKey | optionKey);
}

// Makes a switch of the given transport that the application holds, with default options except
// for auto-scan. Any other transport gives null, which TakeWire accepts, so one test body can also
// serve the cases without a switch.
std::unique_ptr<HeldSwitch> Hold(int transport, bool autoScan = false) {
  if (transport == TRANSPORT_HID) {
    HeldSwitch::HIDOptions options;
    options.autoScan = autoScan;
    return std::make_unique<HeldSwitch>(options);
  }
  if (transport == TRANSPORT_USB) {
    HeldSwitch::USBOptions options;
    options.autoScan = autoScan;
    return std::make_unique<HeldSwitch>(options);
  }
  return nullptr;
}

// Without a switch the wire is empty, which lets those cases compare with {} like the others.
Wire TakeWire(const std::unique_ptr<HeldSwitch>& held) { return held ? held->TakeWire() : Wire{}; }

std::string TransportName(int transport) {
  return transport == TRANSPORT_HID ? "HID" : transport == TRANSPORT_USB ? "USB" : "none";
}

class CarbonAppTest : public testing::Test {
 protected:
  // Built before the test body and destroyed after it, so switches and captures local to a test
  // are gone before the application is.
  RunningApplication running;
};

// One command sent to one transport: the status it must return and the complete list of commands
// the switch must receive, in order. An empty wire means that nothing may be sent.
struct CommandCase {
  const char* name;
  int transport;
  UInt32 commandID;
  OSStatus status;
  Wire wire;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class Commands : public CarbonAppTest, public testing::WithParamInterface<CommandCase> {};

}  // namespace

TEST_P(Commands, SendExactlyTheirBytesToTheHeldSwitch) {
  const CommandCase& c = GetParam();
  std::unique_ptr<HeldSwitch> held = Hold(c.transport);
  // Throws away what opening the switch sent, so the comparison below covers this command alone.
  TakeWire(held);
  EXPECT_EQ(SendCommand(c.commandID), c.status);
  EXPECT_EQ(TakeWire(held), c.wire);
}

// Ports count from 1 in the command and from 0 on the wire: 'SPC3' sends 4, 0x81, 2 over HID, and
// 'SPC4' sends 1, 3 over USB. A port command without a switch still returns noErr, while an
// unknown command returns eventNotHandledErr and leaves the wire empty.
INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    testing::Values(CommandCase{"HID port 1", TRANSPORT_HID, 'SPC1', noErr, {Command8({4, 0x81, 0})}},
                    CommandCase{"HID port 2", TRANSPORT_HID, 'SPC2', noErr, {Command8({4, 0x81, 1})}},
                    CommandCase{"HID port 3", TRANSPORT_HID, 'SPC3', noErr, {Command8({4, 0x81, 2})}},
                    CommandCase{"HID port 4", TRANSPORT_HID, 'SPC4', noErr, {Command8({4, 0x81, 3})}},
                    CommandCase{"USB port 1", TRANSPORT_USB, 'SPC1', noErr, {Command8({1, 0})}},
                    CommandCase{"USB port 4", TRANSPORT_USB, 'SPC4', noErr, {Command8({1, 3})}},
                    CommandCase{"no switch port 2", kNoSwitch, 'SPC2', noErr, {}},
                    CommandCase{"HID unknown command", TRANSPORT_HID, 'SPC5', eventNotHandledErr, {}},
                    CommandCase{"USB unknown command", TRANSPORT_USB, 'abcd', eventNotHandledErr, {}}),
    [](const testing::TestParamInfo<CommandCase>& info) {
      // Test names may not contain spaces, so "HID port 1" becomes HID_port_1. Names in the table
      // must stay distinct after this change, since GoogleTest refuses duplicates.
      std::string name = info.param.name;
      for (char& c : name) if (c == ' ') c = '_';
      return name;
    });

// The bytes sent ask for the opposite of the present state, and the record's flag flips with them:
// from off, HID gets 4, 0x88 and the flag becomes 1; from on, it gets 4, 0x89 and the flag becomes
// 0. Without a switch nothing is sent, but the flag flips all the same.
TEST_F(CarbonAppTest, AutoFlipsTheRecordsFlagWhateverTheCommandDid) {
  struct Case {
    int transport;
    bool on;
    Wire wire;
  };
  const Case cases[] = {
      {TRANSPORT_HID, false, {Command8({4, 0x88})}}, {TRANSPORT_HID, true, {Command8({4, 0x89})}},
      {TRANSPORT_USB, false, {Command8({7})}},       {TRANSPORT_USB, true, {Command8({8})}},
      {kNoSwitch, false, {}},                        {kNoSwitch, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TransportName(c.transport) + (c.on ? " on" : " off"));
    std::unique_ptr<HeldSwitch> held = Hold(c.transport, c.on);
    // Set by hand because the cases without a switch have nothing else to give the record its
    // starting state.
    KVMSwitch.info.autoScanOn = c.on;
    TakeWire(held);
    EXPECT_EQ(SendCommand('Auto'), noErr);
    EXPECT_EQ(TakeWire(held), c.wire);
    EXPECT_EQ(KVMSwitch.info.autoScanOn, c.on ? 0 : 1);
    // The switch is let go before the record is started anew, so the next case begins with neither
    // this switch nor the flag just flipped.
    held.reset();
    StartSwitchRecord();
  }
}

// The command turns the flag from 0 to 1 although no switch is there. Opening the menu then tries
// to read the status and fails, and the item's text must come from the flag as the command left
// it.
TEST_F(CarbonAppTest, AutoWithoutASwitchThenReadsStopAutoScanInTheDockMenu) {
  StderrCapture capture;
  EXPECT_EQ(SendCommand('Auto'), noErr);
  const std::optional<user::MenuView> menu = user::OpenDockMenu();
  // The whole captured text is compared, so the command itself must have written nothing and the
  // menu must have tried exactly one read.
  EXPECT_EQ(capture.Stop(), "KVMGetInformation: Call to USBGetDeviceInfo failed. Code result = E00002BC\n")
      << "the failed read leaves the flag alone";
  ASSERT_TRUE(menu.has_value());
  // An item keeps its index in the full menu when port items before it are hidden, so the last
  // visible one is still 8.
  EXPECT_EQ(menu->items.back().index, 8);
  EXPECT_EQ(menu->items.back().text, "Stop Auto-Scan");
}

TEST_F(CarbonAppTest, PreferencesBringsTheApplicationForwardOnlyFromBehind) {
  for (bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "behind" : "in front");
    // Cancelling first hides the dialog, so the second round cannot pass just because the first
    // left it open.
    SendCommand(kHICommandCancel, GetWindowEventTarget(user::WindowTitled("Orrendel Preferences")->window));
    if (behind) user::MakeOtherProcessFrontmost();
    // The counter runs on across both rounds, so only its growth during this command is compared.
    const int calls = platform::carbon::SetFrontProcessCalls();
    EXPECT_EQ(SendCommand(kHICommandPreferences), noErr);
    EXPECT_EQ(platform::carbon::SetFrontProcessCalls() - calls, behind ? 1 : 0);
    ProcessSerialNumber front{}, current{};
    GetFrontProcess(&front);
    GetCurrentProcess(&current);
    EXPECT_EQ(front.lowLongOfPSN, current.lowLongOfPSN);
    EXPECT_TRUE(user::WindowTitled("Orrendel Preferences")->visible);
  }
}

// Knowing whether the application is in front depends on GetFrontProcess. When that call fails,
// the command leaves the order of processes alone but still shows the dialog and reports success.
TEST_F(CarbonAppTest, PreferencesWhenTheProcessCannotBeToldBringsNothingForward) {
  user::MakeOtherProcessFrontmost();
  faults::Inject("GetFrontProcess", procNotFound);
  EXPECT_EQ(SendCommand(kHICommandPreferences), noErr);
  EXPECT_EQ(platform::carbon::SetFrontProcessCalls(), 0);
  EXPECT_TRUE(user::WindowTitled("Orrendel Preferences")->visible) << "the dialog still opens";
}

TEST_F(CarbonAppTest, ShowingTheApplicationOpensTheSettingsThroughThePreferencesCommand) {
  EXPECT_FALSE(user::WindowTitled("Orrendel Preferences")->visible) << "made hidden at start";
  // A visible dialog would not tell which way it was opened. The trace starts just before the
  // click, so that a call made by the command's handler can serve as its mark.
  faults::StartTrace();
  EXPECT_EQ(user::ShowApplication(), noErr);
  const std::vector<std::string> trace = faults::Trace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "GetCurrentProcess"), 1) << "the 'pref' command ran";
  const std::optional<user::WindowView> dialog = user::FrontWindow();
  ASSERT_TRUE(dialog.has_value());
  EXPECT_EQ(dialog->title, "Orrendel Preferences");
  EXPECT_EQ(platform::live::Count("EventRef"), 0u) << "the command event was released";
}

TEST_F(CarbonAppTest, APreferencesCommandThatCannotBeSentOpensNothingAndIsReleased) {
  // The person's click is the first send to the application; the program's 'pref' the second.
  faults::Inject("SendEventToEventTarget", eventInternalErr, 1, GetApplicationEventTarget(), 1);
  faults::StartTrace();
  EXPECT_EQ(user::ShowApplication(), noErr) << "the application's being shown is still taken";
  const std::vector<std::string> trace = faults::Trace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "GetCurrentProcess"), 0) << "the 'pref' command never ran";
  EXPECT_FALSE(user::WindowTitled("Orrendel Preferences")->visible);
  EXPECT_EQ(platform::live::Count("EventRef"), 0u) << "the command event was released";
}

namespace {

// A record to show and the menu expected from it. Ports count from 0 here and port n is menu item
// n + 3; bit n of onlinePorts stands for the same port, so 0b1010 means items 4 and 6.
struct DockState {
  int portCount, currentPort, onlinePorts;
  bool autoScan;
  // The port items the person sees, as index and whether checked; all of them enabled.
  std::vector<std::pair<MenuItemIndex, bool>> ports;
  const char* autoScanText;
};

void PrintTo(const DockState& s, std::ostream* out) {
  *out << s.portCount << " ports, current " << s.currentPort << ", online " << s.onlinePorts;
}

// Writes the record directly, with no switch behind it. The status read made when the menu opens
// fails and leaves these values standing, so the menu shows exactly what a case sets.
class DockMenu : public CarbonAppTest, public testing::WithParamInterface<DockState> {
 protected:
  static void SetRecord(const DockState& state) {
    KVMSwitch.info.portCount = state.portCount;
    KVMSwitch.info.currentPort = state.currentPort;
    KVMSwitch.info.onlinePorts = state.onlinePorts;
    KVMSwitch.info.autoScanOn = state.autoScan;
  }
};

}  // namespace

TEST_P(DockMenu, ShowsTheAvailablePortsWithTheCurrentOneChecked) {
  const DockState& state = GetParam();
  StderrCapture quiet;  // the status read of a record without a switch fails
  // The menu is first opened with four ports, the second one checked and auto-scan on. The opening
  // under test must then hide items, clear marks and change the text left by this one, which a
  // freshly loaded menu would not require.
  SetRecord({4, 1, 0xF, true, {}, ""});
  user::OpenDockMenu();
  SetRecord(state);
  const std::optional<user::MenuView> menu = user::OpenDockMenu();
  quiet.Stop();
  ASSERT_TRUE(menu.has_value());
  std::vector<std::pair<MenuItemIndex, bool>> ports;
  for (const user::MenuItemView& item : menu->items) {
    // Items 3 to 6 are the ports; the title, separators and auto-scan item are checked separately
    // below.
    if (item.index < 3 || item.index > 6) continue;
    EXPECT_TRUE(item.enabled) << item.index;
    ports.emplace_back(item.index, item.mark == checkMark);
  }
  EXPECT_EQ(ports, state.ports);
  ASSERT_GE(menu->items.size(), 3u);
  EXPECT_EQ(menu->items[0].text, "Orrendel") << "items 1, 2 and 7 stay as the nib has them";
  EXPECT_TRUE(menu->items[1].separator);
  // The item before the last is separator 7, counted from the end because the number of visible
  // ports varies.
  EXPECT_TRUE(menu->items[menu->items.size() - 2].separator);
  EXPECT_EQ(menu->items.back().index, 8);
  EXPECT_TRUE(menu->items.back().enabled);
  EXPECT_EQ(menu->items.back().text, state.autoScanText);
  // Marks are also read from hidden items, which the view leaves out. A mark left on a hidden item
  // would otherwise go unnoticed until that port came back.
  for (MenuItemIndex hidden = 3; hidden <= 6; ++hidden) {
    CharParameter mark = 0;
    GetItemMark(menu->menu, hidden, &mark);
    bool checked = false;
    // True only for an item that the case lists as checked; an item not listed must carry no mark.
    for (const auto& [index, isChecked] : state.ports) checked |= index == hidden && isChecked;
    EXPECT_EQ(mark, checked ? checkMark : noMark) << hidden;
  }
}

// A port is shown when it is below the port count and is either online or current. With four
// ports, current 0 and online 0b1010, items 4 and 6 are online and item 3 is added, checked, for
// being current. A current port beyond the count, such as 3 of 2, checks nothing, and online bits
// beyond the count add no items.
INSTANTIATE_TEST_SUITE_P(
    States, DockMenu,
    testing::Values(DockState{0, 0, 0, false, {}, "Start Auto-Scan"},
                    DockState{2, 0, 3, false, {{3, true}, {4, false}}, "Start Auto-Scan"},
                    DockState{2, 1, 1, true, {{3, false}, {4, true}}, "Stop Auto-Scan"},
                    DockState{2, 3, 0xF, false, {{3, false}, {4, false}}, "Start Auto-Scan"},
                    DockState{4, 1, 0xF, true, {{3, false}, {4, true}, {5, false}, {6, false}}, "Stop Auto-Scan"},
                    DockState{4, 2, 0, false, {{5, true}}, "Start Auto-Scan"},
                    DockState{4, 0, 0b1010, false, {{3, true}, {4, false}, {6, false}}, "Start Auto-Scan"},
                    DockState{4, 4, 0b0101, false, {{3, false}, {5, false}}, "Start Auto-Scan"},
                    DockState{4, 3, 0b1000, true, {{6, true}}, "Stop Auto-Scan"}));

// Port 2 of the options counts from 0 and is shown as "Computer 3"; 0b1101 leaves out "Computer
// 2". Choosing uses the index in the full menu, so item 6 sends port byte 3 and item 5 sends 2,
// whatever is hidden between them.
TEST_F(CarbonAppTest, TheDockMenuFollowsTheHeldSwitchAndItsItemsSelectPorts) {
  HeldSwitch::HIDOptions options;
  options.ports = 4;
  options.port = 2;
  options.availablePorts = 0b1101;
  HeldSwitch held(options);
  held.TakeWire();
  const std::optional<user::MenuView> menu = user::OpenDockMenu();
  ASSERT_TRUE(menu.has_value());
  std::vector<std::string> texts;
  for (const user::MenuItemView& item : menu->items) texts.push_back(item.text + (item.mark ? " *" : ""));
  EXPECT_THAT(texts, ElementsAre("Orrendel", "", "Computer 1", "Computer 3 *", "Computer 4", "", "Start Auto-Scan"));
  EXPECT_EQ(user::ChooseDockMenuItem(6), noErr);
  EXPECT_EQ(user::ChooseDockMenuItem(5), noErr) << "the current port can be chosen again";
  EXPECT_EQ(user::ChooseDockMenuItem(4), menuItemNotFoundErr) << "port 2 is not available";
  EXPECT_EQ(held.TakeWire(), (Wire{Command8({4, 0x81, 3}), Command8({4, 0x81, 2})}));
}

TEST_F(CarbonAppTest, AnotherMenusPopulateChangesNothingAndIsTaken) {
  HeldSwitch held(HeldSwitch::HIDOptions{});
  auto& hid = static_cast<SimulatedHIDSwitch&>(*held.simulated);
  // Opening the Dock menu reads a held switch, so an unchanged number of reads shows that the
  // populate events below were not mistaken for it.
  const size_t reads = hid.Reads().size();
  const user::MenuView before = *user::DockMenu();
  MenuRef other = nullptr;
  CreateNewMenu(0, 0, &other);
  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassMenu, kEventMenuPopulate, 0, kEventAttributeUserEvent, &event);
  // The handler can tell the menus apart only by this parameter: the event is of the kind the Dock
  // menu gets, but names another menu.
  SetEventParameter(event, kEventParamDirectObject, typeMenuRef, sizeof other, &other);
  EXPECT_EQ(SendEventToEventTarget(event, GetApplicationEventTarget()), noErr);
  // The test made both the event and the menu, so it has to release both.
  ReleaseEvent(event);
  ReleaseMenu(other);
  // The same check with a menu of the real menu bar, opened as a person would.
  user::OpenMenuBarMenu(1);
  EXPECT_EQ(hid.Reads().size(), reads) << "the switch is not read";
  const user::MenuView after = *user::DockMenu();
  ASSERT_EQ(after.items.size(), before.items.size());
  for (size_t i = 0; i < after.items.size(); ++i) EXPECT_EQ(after.items[i].text, before.items[i].text);
}

TEST_F(CarbonAppTest, AMissingLocalizedEntryShowsTheKey) {
  namespace fs = std::filesystem;
  // The bundle is copied into the test's own directory so that its string table can be changed
  // without touching the one other tests use.
  const fs::path bundle = running.cwd.path / "Orrendel.app";
  fs::copy(ORRENDEL_BUNDLE_DIR, bundle, fs::copy_options::recursive);
  // Truncating leaves a table with one entry. "Start Auto-Scan" has a translation, "Stop
  // Auto-Scan" has none and must appear as its own key.
  std::ofstream(bundle / "Contents/Resources/en.lproj/Localizable.strings", std::ios::trunc)
      << "\"Start Auto-Scan\" = \"Scan the computers\";\n";
  platform::bundle::SetMainBundle(bundle.c_str());
  StderrCapture quiet;
  EXPECT_EQ(user::OpenDockMenu()->items.back().text, "Scan the computers");
  // Turning the flag on makes the menu ask for the text that is no longer in the table.
  KVMSwitch.info.autoScanOn = 1;
  EXPECT_EQ(user::OpenDockMenu()->items.back().text, "Stop Auto-Scan");
}

TEST_F(CarbonAppTest, WithoutTheDockMenuNoPopulateChangesAnything) {
  // Takes away the menu set at start-up. As no switch is held, an attempted status read would
  // write an error line, so empty stderr shows that none was made.
  SetApplicationDockTileMenu(nullptr);
  StderrCapture capture;
  EXPECT_FALSE(user::OpenDockMenu().has_value());
  EXPECT_EQ(capture.Stop(), "") << "the switch is not read";
}

TEST_F(CarbonAppTest, SetOurDockMenuStopsAtTheFirstFailure) {
  // Listed in the order SetOurDockMenu calls them: each round fails one step later, and the
  // failing call must be the last in the trace.
  const char* calls[] = {"CreateNibReference", "CreateMenuFromNib", "SetApplicationDockTileMenu"};
  for (const char* failing : calls) {
    SCOPED_TRACE(failing);
    // The menu from start-up or an earlier round has to go first, or the null check after the
    // failure would find it.
    SetApplicationDockTileMenu(nullptr);
    faults::StartTrace();
    faults::Inject(failing, paramErr);
    EXPECT_FALSE(SetOurDockMenu());
    EXPECT_EQ(GetApplicationDockTileMenu(), nullptr);
    const std::vector<std::string> trace = faults::Trace();
    EXPECT_EQ(trace.back(), failing) << "nothing after it";
  }
  // Counted while the Dock has no menu, so exactly one more must be live after the successful
  // call; a menu leaked by that call would show as a second.
  const size_t menus = platform::live::Count("Menu");
  EXPECT_TRUE(SetOurDockMenu());
  EXPECT_EQ(GetMenuRetainCount(GetApplicationDockTileMenu()), 1u) << "only the Dock keeps the menu";
  EXPECT_EQ(platform::live::Count("IBNibRef"), 0u) << "the nib is closed again";
  EXPECT_EQ(platform::live::Count("Menu"), menus + 1);
}

TEST_F(CarbonAppTest, HotKeyIDsOneToFourSelectPortsWhateverTheirSignature) {
  HeldSwitch held(HeldSwitch::HIDOptions{});
  held.TakeWire();
  // The IDs tried are those next to the range 1 to 4 and the largest, which reads as -1 when taken
  // as signed and would pass a check of the upper bound alone.
  EXPECT_EQ(SendHotKey({'PCH1', 0}), eventNotHandledErr);
  EXPECT_EQ(SendHotKey({'PCH4', 5}), eventNotHandledErr);
  EXPECT_EQ(SendHotKey({'PCH4', 0xFFFFFFFF}), eventNotHandledErr);
  EXPECT_EQ(held.TakeWire(), Wire{});
  // The signature says 1 and the ID says 4, and port byte 3 is sent: the ID decides.
  EXPECT_EQ(SendHotKey({'PCH1', 4}), noErr);
  EXPECT_EQ(SendHotKey({'xxxx', 1}), noErr);
  EXPECT_EQ(held.TakeWire(), (Wire{Command8({4, 0x81, 3}), Command8({4, 0x81, 0})}));
}

TEST_F(CarbonAppTest, APressOfControlOptionAndThePortsKeySelectsThePort) {
  for (int transport : {TRANSPORT_HID, TRANSPORT_USB}) {
    SCOPED_TRACE(TransportName(transport));
    std::unique_ptr<HeldSwitch> held = Hold(transport);
    // Hot keys are registered with the switch already held, because registering without one leaves
    // none. The configuration is read first, as it supplies the keys to register.
    GetHotKeyConfiguration(KVMSwitch.hotKeys);
    RegisterHotKeys();
    TakeWire(held);
    // Key 19 is the digit 2 and sends port byte 1; key 21 is the digit 4 and sends 3.
    EXPECT_EQ(user::PressKey(19, controlKey | optionKey), noErr);
    EXPECT_EQ(user::PressKey(21, controlKey | optionKey), noErr);
    const Wire expected = transport == TRANSPORT_HID ? Wire{Command8({4, 0x81, 1}), Command8({4, 0x81, 3})}
                                                     : Wire{Command8({1, 1}), Command8({1, 3})};
    EXPECT_EQ(TakeWire(held), expected);
    user::PressKey(19, controlKey);
    EXPECT_EQ(TakeWire(held), Wire{}) << "without Option it is no hot key";
    held.reset();
    StartSwitchRecord();
  }
}

// Discovery must register hot keys by itself when it opens a switch: RegisterHotKeys is called
// once here, before any switch exists, and registers nothing. The second switch has fewer ports,
// so the keys of the first must not survive it.
TEST_F(CarbonAppTest, HotKeysWorkForASwitchPluggedInAfterStartUpForItsPorts) {
  ASSERT_EQ(HIDSetMatchingDevices(&KVMSwitch, DeviceList, VendorCount), kIOReturnSuccess);
  RegisterHotKeys();  // as start-up does, here with no switch
  ASSERT_TRUE(platform::carbon::RegisteredHotKeys().empty());
  StderrCapture quiet;

  SimulatedHIDSwitch hidSwitch;  // four ports
  hidSwitch.Attach();
  Deliver();
  ASSERT_EQ(KVMSwitch.info.status, 2);
  // Noted after the switch was opened, so the commands of the opening are not compared.
  size_t since = hidSwitch.Received().size();
  PressEachPortsHotKey(4);
  EXPECT_EQ(ReceivedSince(hidSwitch, since), (Wire{Command8({4, 0x81, 0}), Command8({4, 0x81, 1}),
                                                   Command8({4, 0x81, 2}), Command8({4, 0x81, 3})}));
  // The removal is delivered before the next switch is attached, so the record is free to take the
  // USB one.
  hidSwitch.Terminate();
  Deliver();

  SimulatedUSBSwitch::Options twoPorts;
  twoPorts.ports = 2;
  SimulatedUSBSwitch usbSwitch(twoPorts);
  usbSwitch.Attach();
  Deliver();
  ASSERT_EQ(KVMSwitch.info.status, 2);
  ASSERT_EQ(KVMSwitch.info.transport, TRANSPORT_USB);
  since = usbSwitch.Received().size();
  // All four keys are pressed although the switch has two ports; the last two presses must send
  // nothing.
  PressEachPortsHotKey(4);
  EXPECT_EQ(ReceivedSince(usbSwitch, since), (Wire{Command8({1, 0}), Command8({1, 1})}))
      << "registered again for two ports: ports 3 and 4 have no hot key";
  EXPECT_EQ(platform::carbon::RegisteredHotKeys().size(), 2u);
}

// Status 1 means recorded and not opened, 2 means opened. Neither the menu nor the dialog may move
// the record from 1 or read the switch; only the session's return opens it.
TEST_F(CarbonAppTest, ASwitchOnlyRecordedStaysRecordedWhenTheDockMenuOrTheSettingsOpen) {
  SimulatedHIDSwitch hidSwitch;
  RecordWhileTheSessionIsOut(hidSwitch);
  ASSERT_EQ(KVMSwitch.info.status, 1);
  StderrCapture capture;

  const std::optional<user::MenuView> menu = user::OpenDockMenu();
  ASSERT_TRUE(menu.has_value());
  std::vector<std::string> texts;
  for (const user::MenuItemView& item : menu->items) texts.push_back(item.text);
  EXPECT_THAT(texts, ElementsAre("Orrendel", "", "", "Start Auto-Scan")) << "what the record holds: no ports yet";
  EXPECT_EQ(user::ShowApplication(), noErr);
  const WindowRef dialog = user::WindowTitled("Orrendel Preferences")->window;
  EXPECT_FALSE(user::Control(dialog, kOptionGroupId)->enabled);
  EXPECT_EQ(user::ClickButtonTitled(dialog, "Cancel"), noErr);
  EXPECT_EQ(capture.Take(), "") << "no status read was tried";
  EXPECT_EQ(KVMSwitch.info.status, 1);
  EXPECT_TRUE(hidSwitch.Reads().empty());

  EXPECT_EQ(user::SwitchSessionIn(), noErr);
  // What opening the switch wrote is dropped here; another test compares those lines.
  capture.Stop();
  ASSERT_EQ(KVMSwitch.info.status, 2) << "opened when the session returned";
  // The two presses that follow work without a call to RegisterHotKeys in this test, so opening on
  // the session's return must have registered them.
  const size_t since = hidSwitch.Received().size();
  PressEachPortsHotKey(2);
  EXPECT_EQ(ReceivedSince(hidSwitch, since), (Wire{Command8({4, 0x81, 0}), Command8({4, 0x81, 1})}));
}

// The counts after the first opening are the baseline, since objects made once and then kept are
// no leak. Four more openings, closed in turn by Cancel and OK, must end with the same count for
// each kind.
TEST_F(CarbonAppTest, RepeatedOpeningsOfTheDockMenuAndTheSettingsLeaveNoObjectsBehind) {
  HeldSwitch held(HeldSwitch::HIDOptions{});
  StderrCapture quiet;  // the captured keys
  const char* closings[] = {"OK", "Cancel", "OK", "Cancel", "OK"};
  std::map<std::string, size_t> afterFirst;
  for (int opening = 0; opening < 5; ++opening) {
    SCOPED_TRACE(opening + 1);
    ASSERT_TRUE(user::OpenDockMenu().has_value());
    ASSERT_EQ(user::ShowApplication(), noErr);
    const WindowRef dialog = user::WindowTitled("Orrendel Preferences")->window;
    // The key alternates between codes 96 and 97, so each opening captures a different key from
    // the one before it.
    user::PressKey(static_cast<UInt32>(96 + opening % 2));  // F5, F6 into the focused field
    ASSERT_EQ(user::ClickButtonTitled(dialog, closings[opening]), noErr);
    if (opening == 0) afterFirst = platform::live::Counts();
  }
  EXPECT_EQ(platform::live::Counts(), afterFirst);
  EXPECT_EQ(platform::live::Misuses(), 0u);
}

namespace {

// The two record fields before the event, which event it is, and the same two fields after it.
struct SessionCase {
  uint8_t inactive;
  UInt32 kind;
  int32_t status;
  uint8_t newInactive;
  int32_t newStatus;
};

void PrintTo(const SessionCase& c, std::ostream* out) {
  *out << "inactive " << int(c.inactive) << ", kind " << c.kind << ", status " << c.status;
}

class Session : public CarbonAppTest, public testing::WithParamInterface<SessionCase> {};

}  // namespace

TEST_P(Session, FollowsTheLoginSession) {
  const SessionCase& c = GetParam();
  // The fields are set directly and no switch is attached, so a session's return finds a record
  // with nothing behind it to open.
  KVMSwitch.sessionInactive = c.inactive;
  KVMSwitch.info.status = c.status;
  // The kind of event in the table chooses which user action is made.
  const OSStatus status = c.kind == kEventSystemUserSessionActivated ? user::SwitchSessionIn() : user::SwitchSessionOut();
  EXPECT_EQ(status, noErr);
  EXPECT_EQ(KVMSwitch.sessionInactive, c.newInactive);
  EXPECT_EQ(KVMSwitch.info.status, c.newStatus);
}

// Only the last case changes the status: on a return from inactive, a switch recorded as 1 is
// tried, cannot be opened and falls to 0. The third case has the same status with the session
// already active, and stays at 1. Leaving the session changes only the inactive flag, even for an
// open switch.
INSTANTIATE_TEST_SUITE_P(
    States, Session,
    testing::Values(SessionCase{0, kEventSystemUserSessionDeactivated, 2, 1, 2},
                    SessionCase{1, kEventSystemUserSessionDeactivated, 1, 1, 1},
                    SessionCase{0, kEventSystemUserSessionActivated, 1, 0, 1},
                    SessionCase{1, kEventSystemUserSessionActivated, 0, 0, 0},
                    SessionCase{1, kEventSystemUserSessionActivated, 2, 0, 2},
                    SessionCase{1, kEventSystemUserSessionActivated, 1, 0, 0}));

TEST_F(CarbonAppTest, ASwitchPluggedInWhileTheSessionIsOutIsOpenedWhenItReturns) {
  SimulatedHIDSwitch hidSwitch;
  const std::string recorded = RecordWhileTheSessionIsOut(hidSwitch);
  EXPECT_EQ(KVMSwitch.info.status, 1) << "only recorded";
  EXPECT_EQ(hidSwitch.Reads().size(), 0u);
  StderrCapture capture;
  EXPECT_EQ(user::SwitchSessionIn(), noErr);
  // The found line was written while the session was out and is held in `recorded`, so the return
  // must write the opening lines alone and not announce the switch again.
  EXPECT_EQ(capture.Stop(), discovery_testing::OpenedLines(hidSwitch));
  EXPECT_EQ(recorded, discovery_testing::FoundLine(0x10D5, 0x5500, 2));
  EXPECT_EQ(KVMSwitch.info.status, 2);
  EXPECT_EQ(KVMSwitch.sessionInactive, 0);
  // Status 2 is only the record's word; a command that arrives, with port byte 2 for 'SPC3', shows
  // that the switch can really be written to.
  EXPECT_EQ(SendCommand('SPC3'), noErr);
  EXPECT_EQ(hidSwitch.Received().back().bytes, Command8({4, 0x81, 2})) << "the switch is open";
}

TEST_F(CarbonAppTest, TheMenuBarsPreferencesOpensTheDialogAndKeepsItOpen) {
  EXPECT_EQ(user::ChooseMenuBarItem(1, 1), noErr) << "no window is shown: to the application";
  ASSERT_TRUE(user::WindowTitled("Orrendel Preferences")->visible);
  // The dialog is now in front, so the same choice takes a different route from the first one and
  // must neither be swallowed by the dialog nor close it.
  EXPECT_EQ(user::ChooseMenuBarItem(1, 1), noErr) << "from the dialog on to the application";
  EXPECT_TRUE(user::FrontWindow().has_value());
  EXPECT_EQ(user::FrontWindow()->title, "Orrendel Preferences");
}

/*
 * Checks what pressing OK in the settings dialog does: which commands reach the switch, what the
 * switch record holds afterwards, and that the hot keys are saved and registered. A typical test
 * puts a simulated switch behind the record KVMSwitch, opens the dialog so that its controls are
 * filled from that record, acts as the user would, presses OK and compares the bytes received. The
 * order matters, because the controls are filled at the opening while OK compares them with the
 * record as it stands then. Some tests attach switches through discovery to swap or unplug them
 * while the dialog is open, and others inject menu faults so that a popup has no value to give.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../discovery/Discovery.h"
#include "SettingsDialog.h"
#include "system/Faults.h"

using namespace dialog_testing;
using platform::devices::SimulatedHIDSwitch;
using platform::devices::SimulatedUSBSwitch;
namespace faults = platform::faults;

namespace {

// One row of the table: hold puts the switch in place before the dialog opens, acts run in order
// on the open window, and wire is the complete list of commands OK must send, so an empty wire
// demands silence.
struct Change {
  const char* name;
  std::function<void(SettingsDialog&)> hold;
  std::vector<Act> acts;
  Wire wire;
};

// GoogleTest finds this through the namespace of Change and prints the row's name when a test
// fails; without it the row would be dumped as raw bytes.
void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

// No switch is held when this is called. It returns a function that builds default options, lets
// change adjust them and passes them to the dialog once the test runs, because the table rows are
// made where no fixture exists.
std::function<void(SettingsDialog&)> HID(std::function<void(HeldSwitch::HIDOptions&)> change = {}) {
  return [change](SettingsDialog& dialog) {
    HeldSwitch::HIDOptions options;
    // Calling an empty std::function throws, so HID() without an argument has to skip this and
    // keep the defaults.
    if (change) change(options);
    dialog.Hold(options);
  };
}

// Delayed in the same way as HID. The options type decides the kind of switch, and with it the
// bytes: turning the buzzer off is 4, 0x86, 0 over HID and a bare 3 over USB.
std::function<void(SettingsDialog&)> USB(std::function<void(HeldSwitch::USBOptions&)> change = {}) {
  return [change](SettingsDialog& dialog) {
    HeldSwitch::USBOptions options;
    if (change) change(options);
    dialog.Hold(options);
  };
}

class SavingOne : public SettingsDialog, public testing::WithParamInterface<Change> {};

}  // namespace

TEST_P(SavingOne, SendsExactlyItsCommandsInOrder) {
  const Change& change = GetParam();
  change.hold(*this);
  Open();
  for (const Act& act : change.acts) act(Window());
  StderrCapture quiet;  // the USB interface search
  EXPECT_EQ(PressOK(), change.wire);
  quiet.Stop();
  EXPECT_FALSE(IsOpen());
}

// Popup items count from 1 and ports on the wire from 0, so item 3 of the audio popup goes out as
// 2. A HID period is sent as the value itself, five per item: item 4 gives 20. A USB period is
// sent as a fifth of the value: item 1 stands for 10 and goes out as 2, item 11 for 60 and goes
// out as 12.
INSTANTIATE_TEST_SUITE_P(
    Changes, SavingOne,
    testing::Values(
        Change{"HID nothing", HID(), {}, {}},
        Change{"HID buzzer off", HID(), {Click(kBuzzerID)}, {Command8({4, 0x86, 0})}},
        Change{"HID buzzer on", HID([](auto& o) { o.buzzer = false; }), {Click(kBuzzerID)}, {Command8({4, 0x86, 1})}},
        Change{"HID fix audio",
               HID(),
               {Click(kFixAudioPortID), Choose(kAudioPortNumberID, 3)},
               {Command8({4, 0x85}), Command8({4, 0x8C, 2})}},
        Change{"HID unfix audio",
               HID([](auto& o) {
                 // Audio is already fixed, so the click releases it. That takes the one command
                 // 0x84, and no port follows.
                 o.audioBound = false;
                 o.audioPort = 1;
               }),
               {Click(kFixAudioPortID)},
               {Command8({4, 0x84})}},
        Change{"HID move fixed audio",
               HID([](auto& o) {
                 // Audio stays fixed and just the port moves, from 1 to 3, yet the fix command
                 // 0x85 goes out again ahead of the new port.
                 o.audioBound = false;
                 o.audioPort = 1;
               }),
               {Choose(kAudioPortNumberID, 4)},
               {Command8({4, 0x85}), Command8({4, 0x8C, 3})}},
        Change{"HID audio port alone while bound", HID(), {Click(kFixAudioPortID), Choose(kAudioPortNumberID, 2),
                                                           Click(kFixAudioPortID)}, {}},
        Change{"HID fix hub 1",
               HID(),
               {Click(kFixHUBPortIDs[0]), Choose(kHUBPortNumberIDs[0], 2)},
               {Command8({4, 0x8E}), Command8({4, 0x8A, 1})}},
        Change{"HID fix hub 2",
               HID(),
               {Click(kFixHUBPortIDs[1]), Choose(kHUBPortNumberIDs[1], 4)},
               {Command8({4, 0x90}), Command8({4, 0x8B, 3})}},
        Change{"HID unfix hub 2",
               HID([](auto& o) { o.hubBound = {true, false}; }),
               {Click(kFixHUBPortIDs[1])},
               {Command8({4, 0x8F})}},
        Change{"HID hub not fixable", HID([](auto& o) { o.fixable = SimulatedHIDSwitch::kFixAudio; }), {}, {}},
        Change{"HID period 5", HID(), {Choose(kAutoScanPeriodID, 1)}, {Command8({4, 0x87, 5})}},
        Change{"HID period 100", HID(), {Choose(kAutoScanPeriodID, 20)}, {Command8({4, 0x87, 100})}},
        Change{"HID trigger esc", HID(), {Choose(kUniversalHotKeyID, 5)}, {Command8({4, 0x91, 0x29})}},
        Change{"HID trigger as it was", HID([](auto& o) { o.triggerKey = 0x39; }), {Choose(kUniversalHotKeyID, 3)},
               {}},
        Change{"HID everything",
               HID(),
               {Click(kBuzzerID), Click(kFixAudioPortID), Choose(kAudioPortNumberID, 2), Click(kFixHUBPortIDs[0]),
                Click(kFixHUBPortIDs[1]), Choose(kHUBPortNumberIDs[1], 3), Choose(kAutoScanPeriodID, 4),
                Choose(kUniversalHotKeyID, 4)},
               {Command8({4, 0x86, 0}), Command8({4, 0x85}), Command8({4, 0x8C, 1}), Command8({4, 0x8E}),
                Command8({4, 0x8A, 0}), Command8({4, 0x90}), Command8({4, 0x8B, 2}), Command8({4, 0x87, 20}),
                Command8({4, 0x91, 0x45})}},
        Change{"USB nothing", USB(), {}, {}},
        Change{"USB buzzer off", USB(), {Click(kBuzzerID)}, {Command8({3})}},
        Change{"USB fix audio", USB(), {Click(kFixAudioPortID), Choose(kAudioPortNumberID, 4)}, {Command8({5, 3})}},
        Change{"USB unfix audio",
               USB([](auto& o) {
                 // Over USB the fix command carries the port with it, as in 5, 3 above, while the
                 // release is a bare 4, so the stored port 2 does not show up on the wire.
                 o.audioBound = false;
                 o.audioPort = 2;
               }),
               {Click(kFixAudioPortID)},
               {Command8({4})}},
        Change{"USB period 10", USB([](auto& o) { o.scanPeriod = 7; }), {Choose(kAutoScanPeriodID, 1)},
               {Command8({6, 2})}},
        Change{"USB period 60", USB(), {Choose(kAutoScanPeriodID, 11)}, {Command8({6, 12})}}),
    [](const testing::TestParamInfo<Change>& info) {
      // GoogleTest accepts letters, digits and underscores in these names and needs them to be
      // unique, so two rows must not differ merely by a space against an underscore.
      std::string name = info.param.name;
      for (char& c : name) if (c == ' ') c = '_';
      return name;
    });

TEST_F(SettingsDialog, OKStoresWhatItSentInTheRecord) {
  Hold(HeldSwitch::USBOptions{});
  Open();
  user::ChoosePopupItem(Window(), kAutoScanPeriodID, 1);
  user::ClickControl(Window(), kFixAudioPortID);
  user::ChoosePopupItem(Window(), kAudioPortNumberID, 3);
  StderrCapture quiet;
  PressOK();
  // The record takes the raw numbers of the wire and not the popup items: period item 1 is stored
  // as 2, port item 3 as 2. If the record lagged behind, the next OK would see the same
  // differences and send them again.
  EXPECT_EQ(KVMSwitch.info.autoScanPeriod, 2);
  EXPECT_EQ(KVMSwitch.info.audioFixed, 1);
  EXPECT_EQ(KVMSwitch.info.audioPort, 2);
}

TEST_F(SettingsDialog, OKComparesWithTheRecordAsItIsNow) {
  Hold(HeldSwitch::HIDOptions{});
  Open();
  // The box still shows the buzzer on, as it was at the opening. OK compares it with the record's
  // present 0, so the untouched box counts as a difference and a 1 is sent.
  KVMSwitch.info.buzzerOn = 0;  // a poll read the switch meanwhile
  EXPECT_EQ(PressOK(), (Wire{Command8({4, 0x86, 1})}));
}

TEST_F(SettingsDialog, OKWithNothingChangedStillRewritesTheFileAndRegistersAgain) {
  Hold(HeldSwitch::HIDOptions{});
  Open();
  // With the old file gone, the size check below can pass only if OK writes a new one.
  std::filesystem::remove(running.cwd.path / "HOTKEY.CFG");
  EXPECT_FALSE(hotKeysRegistered);
  EXPECT_EQ(PressOK(), Wire{});
  EXPECT_EQ(std::filesystem::file_size(running.cwd.path / "HOTKEY.CFG"), 160u);
  EXPECT_TRUE(hotKeysRegistered);
  EXPECT_EQ(platform::carbon::RegisteredHotKeys().size(), 4u);
}

TEST_F(SettingsDialog, APopupThatCannotShowTheRecordsValueSendsOnlyWhatTheUserChose) {
  // Audio fixed to port 4 of a two-port switch; a trigger key that is not in the list.
  HeldSwitch::HIDOptions options;
  options.ports = 2;
  options.audioBound = false;
  options.audioPort = 3;
  options.triggerKey = 0x3A;
  Hold(options);
  ASSERT_EQ(KVMSwitch.info.audioPort, 3);
  Open();
  EXPECT_EQ(View(kAudioPortNumberID).items.size(), 2u);
  // The popups cannot show port index 3 or key 0x3A, and that mismatch with the record must not be
  // taken for a choice by the user.
  EXPECT_EQ(PressOK(), Wire{}) << "untouched";
  // OK has closed the dialog, so it is opened again before the user makes real choices.
  Open();
  user::ChoosePopupItem(Window(), kAudioPortNumberID, 2);
  user::ChoosePopupItem(Window(), kUniversalHotKeyID, 1);
  EXPECT_EQ(PressOK(), (Wire{Command8({4, 0x85}), Command8({4, 0x8C, 1}), Command8({4, 0x91, 0x47})}));
}

TEST_F(SettingsDialog, APopupLeftWithoutItemsSendsNothing) {
  Hold(HeldSwitch::HIDOptions{});
  MenuRef menu = nullptr;
  // The menu is fetched ahead of the opening so that the fault can be tied to it: adding items
  // then fails for this popup and not for the others.
  GetControlData(pOurWindow->GetView(kAutoScanPeriodID), kControlEntireControl, kControlPopupButtonMenuHandleTag,
                 sizeof menu, &menu, nullptr);
  faults::Inject("AppendMenuItemTextWithCFString", menuInvalidErr, faults::kEveryCall, menu);
  Open();
  EXPECT_TRUE(View(kAutoScanPeriodID).items.empty());
  EXPECT_EQ(PressOK(), Wire{});
}

TEST_F(SettingsDialog, APopupWhoseMenuCannotBeObtainedKeepsItsItems) {
  Hold(HeldSwitch::USBOptions{});
  ControlRef period = pOurWindow->GetView(kAutoScanPeriodID);
  MenuRef menu = nullptr;
  // This has to come before the fault is injected, which makes the very same call fail for this
  // control.
  GetControlData(period, kControlEntireControl, kControlPopupButtonMenuHandleTag, sizeof menu, &menu, nullptr);
  faults::Inject("GetControlData", errDataNotSupported, faults::kEveryCall, period);
  Open();
  EXPECT_TRUE(View(kAutoScanPeriodID).visible);
  EXPECT_EQ(CountMenuItems(menu), 20u) << "the nib's list, not the USB one";
  EXPECT_EQ(GetControl32BitValue(period), 1) << "nor is its value set";
}

TEST_F(SettingsDialog, AnUnpluggedSwitchGetsNothingWhileTheHotKeysAreStillSaved) {
  ASSERT_EQ(HIDSetMatchingDevices(&KVMSwitch, DeviceList, VendorCount), kIOReturnSuccess);
  SimulatedHIDSwitch hidSwitch;
  StderrCapture capture;
  hidSwitch.Attach();
  DeliverDeviceEvents();
  ASSERT_EQ(KVMSwitch.info.status, 2);
  Open();
  // Prepares a change that would send a command if the switch were still there, so the silence
  // after OK means something.
  user::ClickControl(Window(), kBuzzerID);
  Capture(0, 122);
  hidSwitch.Terminate();
  DeliverDeviceEvents();
  // Drops what was written up to the removal, so the later check sees the output of OK alone.
  capture.Take();
  // Nothing is in held here, so PressOK would return an empty list whatever was sent; PressOKFor
  // reads this switch's own log.
  EXPECT_EQ(PressOKFor(hidSwitch), Wire{});
  EXPECT_EQ(capture.Stop(), "") << "no command was tried";
  EXPECT_EQ(SavedHotKey(0).keyCode, 122);
  EXPECT_STREQ(SavedHotKey(0).name, "F1");
}

TEST_F(SettingsDialog, ASwitchOpenedAfterTheDialogOpenedKeepsItsOptionsWhileTheHotKeysAreSaved) {
  ASSERT_EQ(HIDSetMatchingDevices(&KVMSwitch, DeviceList, VendorCount), kIOReturnSuccess);
  StderrCapture capture;
  SimulatedHIDSwitch earlier;  // filled the options at an earlier opening
  earlier.Attach();
  DeliverDeviceEvents();
  Open();
  user::ClickButtonTitled(Window(), "Cancel");
  earlier.Terminate();
  DeliverDeviceEvents();
  Open();
  // No switch is present at this opening, so whatever the controls hold must not be written to the
  // switch that arrives later.
  ASSERT_FALSE(View(kOptionGroupId).enabled);
  Capture(0, 122);
  SimulatedHIDSwitch::Options options;
  options.productID = 0x5501;
  options.buzzer = false;
  SimulatedHIDSwitch hidSwitch(options);
  hidSwitch.Attach();
  DeliverDeviceEvents();
  ASSERT_EQ(KVMSwitch.info.device.productID, 0x5501);
  ASSERT_EQ(KVMSwitch.info.status, 2);
  EXPECT_EQ(PressOKFor(hidSwitch), Wire{}) << "no option was filled from a switch";
  EXPECT_EQ(SavedHotKey(0).keyCode, 122);
  EXPECT_STREQ(SavedHotKey(0).name, "F1");
}

TEST_F(SettingsDialog, OKWritesBackOnlyTheOptionsFilledFromTheSwitchAtTheOpening) {
  ASSERT_EQ(HIDSetMatchingDevices(&KVMSwitch, DeviceList, VendorCount), kIOReturnSuccess);
  SimulatedHIDSwitch::Options periodOnly;
  // The scan period is the one option this switch offers, so the opening fills that popup and no
  // other option.
  periodOnly.options = SimulatedHIDSwitch::kScanPeriod;
  SimulatedHIDSwitch first(periodOnly);
  SimulatedHIDSwitch::Options everything;
  everything.productID = 0x5501;
  // Settings that OK has to leave alone: the audio, hub and trigger controls were not filled for
  // this opening and say nothing about this switch.
  everything.audioBound = false;
  everything.audioPort = 3;
  everything.hubBound = {false, false};
  everything.triggerKey = 0x29;
  SimulatedHIDSwitch second(everything);
  StderrCapture capture;
  first.Attach();
  DeliverDeviceEvents();
  Open();
  first.Terminate();
  second.Attach();
  DeliverDeviceEvents();
  ASSERT_EQ(KVMSwitch.info.device.productID, 0x5501);
  user::ChoosePopupItem(Window(), kAutoScanPeriodID, 4);
  EXPECT_EQ(PressOKFor(second), Wire{Command8({4, 0x87, 20})}) << "only the period was shown for a switch";
}

namespace {

// A popup whose items could not be made at the opening, with the switch it was opened for.
struct EmptyPopup {
  const char* name;
  std::function<void(SettingsDialog&)> hold;
  ControlID popup;
};

void PrintTo(const EmptyPopup& empty, std::ostream* out) { *out << empty.name; }

class EmptyPopupClicked : public SettingsDialog, public testing::WithParamInterface<EmptyPopup> {};

}  // namespace

TEST_P(EmptyPopupClicked, YieldsNoValue) {
  const EmptyPopup& empty = GetParam();
  empty.hold(*this);
  MenuRef menu = nullptr;
  GetControlData(pOurWindow->GetView(empty.popup), kControlEntireControl, kControlPopupButtonMenuHandleTag,
                 sizeof menu, &menu, nullptr);
  faults::Inject("AppendMenuItemTextWithCFString", menuInvalidErr, faults::kEveryCall, menu);
  Open();
  ASSERT_TRUE(View(empty.popup).items.empty());
  // The click succeeds although there is nothing to pick, and OK must then treat the popup as
  // giving no value.
  ASSERT_EQ(user::ClickControl(Window(), empty.popup), noErr);
  StderrCapture quiet;  // the USB interface search
  EXPECT_EQ(PressOK(), Wire{});
}

INSTANTIATE_TEST_SUITE_P(
    Popups, EmptyPopupClicked,
    testing::Values(EmptyPopup{"HID period", HID(), kAutoScanPeriodID},
                    EmptyPopup{"USB period", USB(), kAutoScanPeriodID},
                    EmptyPopup{"HID trigger key", HID(), kUniversalHotKeyID},
                    EmptyPopup{"HID audio port", HID([](auto& o) {
                                 // OK sends no port while audio is bound, so audio is fixed here;
                                 // otherwise the row would pass without trying the empty popup.
                                 o.audioBound = false;
                                 o.audioPort = 1;
                               }),
                               kAudioPortNumberID},
                    EmptyPopup{"HID hub 2 port", HID([](auto& o) { o.hubBound = {true, false}; }),
                               kHUBPortNumberIDs[1]},
                    EmptyPopup{"USB audio port", USB([](auto& o) { o.audioBound = false; }), kAudioPortNumberID}),
    [](const testing::TestParamInfo<EmptyPopup>& info) {
      std::string name = info.param.name;
      for (char& c : name) if (c == ' ') c = '_';
      return name;
    });

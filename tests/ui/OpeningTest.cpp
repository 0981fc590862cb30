/*
 * Opens the settings dialog over a simulated switch and checks which option controls are shown,
 * active and selected, where the keyboard focus goes, and which commands OK sends. Two tables
 * drive much of it: a row carries a function that puts a switch into the fixture, and the test
 * runs it before Open, because the opening is what reads the switch into the controls. One table
 * compares the controls with an expected view, the other uses them and compares the bytes sent.
 * The remaining tests drive the fixture directly for reopening, cancelling, a missing switch and a
 * failing control lookup.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "SettingsDialog.h"
#include "system/Faults.h"

using namespace dialog_testing;
namespace faults = platform::faults;
using platform::devices::SimulatedHIDSwitch;
using testing::ElementsAre;

namespace {

// What the person sees of one option control.
struct Seen {
  SInt32 id;
  bool visible;
  // The defaults let a hidden control be written as {14, false}; the test does not compare the
  // active state, value or items of such a row.
  bool active = true;
  SInt32 value = 0;
  std::vector<std::string> items = {};  // checked only when given
};

// The first number is counted in steps, not units: Numbers(2, 11, 5) starts at 2 * 5 and ends at
// 12 * 5, so it gives "10", "15" up to "60".
std::vector<std::string> Numbers(int first, int count, int step) {
  std::vector<std::string> items;
  for (int k = 0; k < count; ++k) items.push_back(std::to_string((first + k) * step));
  return items;
}

// As the person reads them: the program's "esc" is shown as the hot key fields name the key.
const std::vector<std::string> kTriggerKeys = {"Scroll Lock", "Num Lock", "Caps Lock", "F12", "Escape"};

// The function receives the fixture itself, so a row can call Hold with either kind of options and
// the table needs no common options type.
struct Pattern {
  const char* name;
  std::function<void(SettingsDialog&)> hold;
  std::vector<Seen> seen;
};

// googletest finds this by argument-dependent lookup and prints the row's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const Pattern& pattern, std::ostream* out) { *out << pattern.name; }

class OpeningPatterns : public SettingsDialog, public testing::WithParamInterface<Pattern> {};

// Starts from the default options and lets the caller change some of them, so a row names just
// what matters to it and the rest follows the defaults.
HeldSwitch::HIDOptions HID(std::function<void(HeldSwitch::HIDOptions&)> change) {
  HeldSwitch::HIDOptions options;
  change(options);
  return options;
}

}  // namespace

// The switch must be held before Open, since the controls are filled at the opening. A hidden
// control is checked for its visibility alone, and its items are compared when the row lists some.
TEST_P(OpeningPatterns, ShowHideActivateAndSelectByTheSwitchsCapabilities) {
  const Pattern& pattern = GetParam();
  pattern.hold(*this);
  Open();
  ASSERT_TRUE(IsOpen());
  EXPECT_TRUE(View(kOptionGroupId).enabled);
  for (const Seen& expected : pattern.seen) {
    SCOPED_TRACE("OPTG " + std::to_string(expected.id));
    const user::ControlView view = View({'OPTG', expected.id});
    EXPECT_EQ(view.visible, expected.visible);
    if (!expected.visible) continue;
    EXPECT_EQ(view.active, expected.active);
    EXPECT_EQ(view.value, expected.value);
    if (!expected.items.empty()) {
      EXPECT_EQ(view.items, expected.items);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, OpeningPatterns,
    testing::Values(
        Pattern{"USB",
                [](SettingsDialog& d) {
                  // The period is kept in units of five seconds: 5 means 25 seconds, which is item
                  // 4 of the list 10, 15, 20, 25 and so on, hence the expected value 4.
                  HeldSwitch::USBOptions options;
                  options.scanPeriod = 5;
                  d.Hold(options);
                },
                {{11, true, true, 1},
                 {12, true, true, 0},
                 {13, true, false, 1, Numbers(1, 4, 1)},
                 {14, false},
                 {15, false},
                 {16, false},
                 {17, false},
                 {18, true, true, 4, Numbers(2, 11, 5)},
                 {20, false}}},
        Pattern{"HID everything fixed",
                [](SettingsDialog& d) {
                  // Ports count from 0 in the switch and from 1 in the popups, so audio port 2
                  // selects item 3. A fix checkbox is the opposite of "bound": hub 1 is not bound
                  // and shows 1 with an active popup, while hub 2 is bound and shows 0 with an
                  // inactive one. 100 seconds is item 20 of the steps of five.
                  d.Hold(HID([](auto& o) {
                    o.audioBound = false;
                    o.audioPort = 2;
                    o.hubBound = {false, true};
                    o.hubPort = {1, 0};
                    o.scanSeconds = 100;
                    o.triggerKey = 0x29;
                    o.buzzer = false;
                  }));
                },
                {{11, true, true, 0},
                 {12, true, true, 1},
                 {13, true, true, 3, Numbers(1, 4, 1)},
                 {14, true, true, 1},
                 {15, true, true, 2, Numbers(1, 4, 1)},
                 {16, true, true, 0},
                 {17, true, false, 1},
                 {18, true, true, 20, Numbers(1, 20, 5)},
                 {20, true, true, 5, kTriggerKeys}}},
        Pattern{"HID without buzzer audio or hubs",
                [](SettingsDialog& d) {
                  // With the buzzer, audio and hub bits left out, their rows are hidden whatever
                  // the other options say. The trigger key 0x53 selects item 2, "Num Lock".
                  d.Hold(HID([](auto& o) {
                    o.options = SimulatedHIDSwitch::kScanPeriod | SimulatedHIDSwitch::kTriggerKey;
                    o.triggerKey = 0x53;
                  }));
                },
                {{11, false},
                 {12, false},
                 {13, false},
                 {14, false},
                 {15, false},
                 {16, false},
                 {17, false},
                 {18, true, true, 2},
                 {20, true, true, 2, kTriggerKeys}}},
        Pattern{"HID nothing fixable",
                [](SettingsDialog& d) {
                  // Nothing being fixable wins over not being bound: the checkboxes show 0 and are
                  // inactive although audio and hubs are unbound. The popups still select the
                  // port, so audio port 1 shows as item 2.
                  d.Hold(HID([](auto& o) {
                    o.fixable = 0;
                    o.audioBound = false;
                    o.audioPort = 1;
                    o.hubBound = {false, false};
                  }));
                },
                {{12, true, false, 0}, {13, true, false, 2}, {14, true, false, 0}, {15, true, false, 1},
                 {16, true, false, 0}, {17, true, false, 1}}},
        Pattern{"HID two ports one hub",
                [](SettingsDialog& d) {
                  // Two ports shorten the port popups to two items. Hub 2 stays hidden because its
                  // option bit is missing, although a bound state and a port are given for it.
                  d.Hold(HID([](auto& o) {
                    o.ports = 2;
                    o.options = SimulatedHIDSwitch::kAudio | SimulatedHIDSwitch::kHub1;
                    o.hubBound = {false, true};
                    o.hubPort = {1, 0};
                  }));
                },
                {{11, false},
                 {13, true, false, 1, Numbers(1, 2, 1)},
                 {14, true, true, 1},
                 {15, true, true, 2, Numbers(1, 2, 1)},
                 {16, false},
                 {17, false},
                 {18, false},
                 {20, false}}}),
    [](const testing::TestParamInfo<Pattern>& info) {
      // googletest accepts only letters, digits and underscores in the name of a parameterised
      // test, so the spaces of the readable name are replaced.
      std::string name = info.param.name;
      for (char& c : name) if (c == ' ') c = '_';
      return name;
    });

TEST_F(SettingsDialog, IsMadeHiddenAtStartAndOpensCentredWithTheHotKeysInForce) {
  EXPECT_FALSE(IsOpen());
  // Written straight into the record and not to the hot key file, so the third field can show "F5"
  // only if the opening fills the fields from the record in force.
  std::strcpy(KVMSwitch.hotKeys[2].name, "F5");
  Open();
  const user::WindowView window = *user::FrontWindow();
  EXPECT_EQ(window.title, "Orrendel Preferences");
  const Rect& screen = platform::carbon::kMainScreenBounds;
  const Rect& bounds = window.bounds;
  // Equal margins in whole pixels need an even difference between the widths of screen and window;
  // an odd one would fail here even when centred as well as possible.
  EXPECT_EQ(bounds.left - screen.left, screen.right - bounds.right) << "centred across";
  EXPECT_EQ(window.focus, View(kHotKeyIDs[0]).control) << "the first field has the keyboard focus";
  std::vector<std::string> fields;
  for (const ControlID& id : kHotKeyIDs) fields.push_back(View(id).text);
  EXPECT_THAT(fields, ElementsAre("1", "2", "F5", "4"));
}

// First leaves the controls in a state that differs from the defaults, with audio port item 3
// chosen and then cancelled. It then takes the switch away and opens again. Visibility, values and
// items must match the earlier state, with the disabled group as the difference.
TEST_F(SettingsDialog, WithoutASwitchOnlyTheOptionGroupChangesAndIsDisabled) {
  Hold(HeldSwitch::USBOptions{});
  Open();
  user::ClickControl(Window(), kFixAudioPortID);
  ASSERT_EQ(user::ChoosePopupItem(Window(), kAudioPortNumberID, 3), noErr);
  user::ClickButtonTitled(Window(), "Cancel");
  // Taken after Cancel and before the switch goes: cancelling closes the window but does not put
  // the popup back, so item 3 is part of what is remembered.
  std::vector<user::ControlView> before;
  for (SInt32 id : {11, 12, 13, 14, 18, 20}) before.push_back(View({'OPTG', id}));
  // The switch goes before the record is started afresh. The hot keys are then loaded again,
  // because the next opening fills the four fields from that record.
  held.reset();
  StartSwitchRecord();
  GetHotKeyConfiguration(KVMSwitch.hotKeys);
  Open();
  EXPECT_FALSE(View(kOptionGroupId).enabled);
  EXPECT_TRUE(View(kHotKeyIDs[0]).enabled) << "the hot key fields still work";
  size_t i = 0;
  for (SInt32 id : {11, 12, 13, 14, 18, 20}) {
    SCOPED_TRACE(id);
    const user::ControlView now = View({'OPTG', id});
    EXPECT_EQ(now.visible, before[i].visible);
    EXPECT_EQ(now.value, before[i].value);
    EXPECT_EQ(now.items, before[i].items);
    EXPECT_FALSE(now.enabled);
    ++i;
  }
  EXPECT_EQ(View(kAudioPortNumberID).value, 3) << "the popup keeps what the last opening left";
}

TEST_F(SettingsDialog, OpeningAgainWhileOpenKeepsTheEditsAndDoesNotReadTheSwitch) {
  // The cast is valid because Hold was given HID options. The reads are counted after the first
  // opening, so the comparison below covers the second Open alone.
  auto& hid = static_cast<SimulatedHIDSwitch&>(*Hold(HeldSwitch::HIDOptions{}).simulated);
  Open();
  const size_t reads = hid.Reads().size();
  Capture(1, 96);
  user::ChoosePopupItem(Window(), kAutoScanPeriodID, 7);
  user::ClickControl(Window(), kBuzzerID);
  Open();
  EXPECT_EQ(hid.Reads().size(), reads);
  EXPECT_EQ(View(kHotKeyIDs[1]).text, "F5");
  EXPECT_EQ(View(kAutoScanPeriodID).value, 7);
  EXPECT_EQ(View(kBuzzerID).value, 0);
}

// The popups begin inactive because the default switch has audio and hubs bound. Two clicks return
// each checkbox to its start, so one row leaves nothing behind for the next. Row 0 is audio, and
// rows 1 and 2 are hubs 0 and 1.
TEST_F(SettingsDialog, TheFixCheckboxesKeepTheirPortPopupsActiveStateInStep) {
  Hold(HeldSwitch::HIDOptions{});
  Open();
  for (int row = 0; row < 3; ++row) {
    const ControlID fix = row == 0 ? kFixAudioPortID : kFixHUBPortIDs[row - 1];
    const ControlID port = row == 0 ? kAudioPortNumberID : kHUBPortNumberIDs[row - 1];
    SCOPED_TRACE(fix.id);
    EXPECT_FALSE(View(port).active);
    user::ClickControl(Window(), fix);
    EXPECT_TRUE(View(port).active);
    user::ClickControl(Window(), fix);
    EXPECT_FALSE(View(port).active);
  }
  // A click cannot produce the mixed value, so it is set directly and the hit is handed to the
  // window by hand. The popup is activated first, because the loop left it inactive and a mixed
  // value wrongly taken as "off" would then go unnoticed.
  SetControl32BitValue(pOurWindow->GetView(kFixAudioPortID), kControlCheckBoxMixedValue);
  ActivateControl(pOurWindow->GetView(kAudioPortNumberID));
  pOurWindow->HandleItemHit(static_cast<short>(kFixAudioPortID.id));
  EXPECT_TRUE(View(kAudioPortNumberID).active) << "a mixed value changes nothing";
}

// The injected failure is tied to the one checkbox, which still toggles: it is now on while its
// popup is inactive. With the failure cleared, the first click turns it off and the second on
// again, so the popup ends active, the opposite of the start.
TEST_F(SettingsDialog, AHitOnAControlThatCannotTellItsIDLeavesItsPopupAsItWas) {
  Hold(HeldSwitch::HIDOptions{});
  Open();
  const bool active = View(kAudioPortNumberID).active;
  faults::Inject("GetControlID", paramErr, faults::kEveryCall, pOurWindow->GetView(kFixAudioPortID));
  ASSERT_EQ(user::ClickControl(Window(), kFixAudioPortID), noErr);
  EXPECT_EQ(View(kAudioPortNumberID).active, active) << "the window did not learn which control was hit";
  faults::Clear();
  ASSERT_EQ(user::ClickControl(Window(), kFixAudioPortID), noErr);
  ASSERT_EQ(user::ClickControl(Window(), kFixAudioPortID), noErr);
  EXPECT_EQ(View(kAudioPortNumberID).active, !active) << "told, the popup follows the checkbox";
}

namespace {

// One capability of a switch on its own: the option controls it shows, the fix checkboxes among
// them that can be used, and what OK sends after the person used the controls.
struct Capability {
  const char* name;
  std::function<void(SettingsDialog&)> hold;
  std::vector<SInt32> shown;
  // Compared for the visible fix checkboxes 12, 14 and 16 alone; an active state of another
  // control is not looked at.
  std::vector<SInt32> activeFixes;
  std::vector<Act> acts;
  Wire wire;
};

void PrintTo(const Capability& capability, std::ostream* out) { *out << capability.name; }

class OneCapability : public SettingsDialog, public testing::WithParamInterface<Capability> {};

// The outer function is stored in the table and runs later, so it copies the options. The inner
// one may refer to that copy because it runs before HID returns.
std::function<void(SettingsDialog&)> HIDWith(UInt8 options) {
  return [options](SettingsDialog& d) { d.Hold(HID([&](auto& o) { o.options = options; })); };
}

// Every option, the audio and both hubs fixed to a port, only the one row fixable.
std::function<void(SettingsDialog&)> HIDFixable(UInt8 fixable) {
  return [fixable](SettingsDialog& d) {
    d.Hold(HID([&](auto& o) {
      o.fixable = fixable;
      o.audioBound = false;
      o.audioPort = 1;
      o.hubBound = {false, false};
      o.hubPort = {2, 1};
    }));
  };
}

std::function<void(SettingsDialog&)> USBWith(bool buzzer) {
  return [buzzer](SettingsDialog& d) {
    HeldSwitch::USBOptions options;
    options.hasBuzzer = buzzer;
    d.Hold(options);
  };
}

bool Contains(const std::vector<SInt32>& ids, SInt32 id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

// The controls are checked before the acts change them. The exact comparison of the bytes also
// proves that OK sends nothing for controls the switch does not offer.
TEST_P(OneCapability, ShowsOnlyItsControlsAndOKWritesOnlyThem) {
  const Capability& capability = GetParam();
  capability.hold(*this);
  Open();
  for (SInt32 id : {11, 12, 13, 14, 15, 16, 17, 18, 20}) {
    SCOPED_TRACE("OPTG " + std::to_string(id));
    const user::ControlView view = View({'OPTG', id});
    EXPECT_EQ(view.visible, Contains(capability.shown, id));
    if (view.visible && (id == 12 || id == 14 || id == 16)) {
      EXPECT_EQ(view.active, Contains(capability.activeFixes, id));
    }
  }
  for (const Act& act : capability.acts) act(Window());
  StderrCapture quiet;  // the USB interface search
  EXPECT_EQ(PressOK(), capability.wire);
}

// Popup items become values counted from 0: item 2 of the audio popup sends port 1. The period
// depends on the switch: item 3 is 15 seconds on HID and is sent as 15, but 20 seconds on USB and
// is sent as 4, in units of five seconds. Fixing a port on HID takes two commands, in this order.
INSTANTIATE_TEST_SUITE_P(
    Bits, OneCapability,
    testing::Values(
        Capability{"HID buzzer", HIDWith(SimulatedHIDSwitch::kBuzzer), {11}, {}, {Click(kBuzzerID)},
                   {Command8({4, 0x86, 0})}},
        Capability{"HID audio",
                   HIDWith(SimulatedHIDSwitch::kAudio),
                   {12, 13},
                   {12},
                   {Click(kFixAudioPortID), Choose(kAudioPortNumberID, 2)},
                   {Command8({4, 0x85}), Command8({4, 0x8C, 1})}},
        Capability{"HID hub 1",
                   HIDWith(SimulatedHIDSwitch::kHub1),
                   {14, 15},
                   {14},
                   {Click(kFixHUBPortIDs[0]), Choose(kHUBPortNumberIDs[0], 3)},
                   {Command8({4, 0x8E}), Command8({4, 0x8A, 2})}},
        Capability{"HID hub 2",
                   HIDWith(SimulatedHIDSwitch::kHub2),
                   {16, 17},
                   {16},
                   {Click(kFixHUBPortIDs[1]), Choose(kHUBPortNumberIDs[1], 4)},
                   {Command8({4, 0x90}), Command8({4, 0x8B, 3})}},
        Capability{"HID period", HIDWith(SimulatedHIDSwitch::kScanPeriod), {18}, {}, {Choose(kAutoScanPeriodID, 3)},
                   {Command8({4, 0x87, 15})}},
        Capability{"HID trigger key", HIDWith(SimulatedHIDSwitch::kTriggerKey), {20}, {},
                   {Choose(kUniversalHotKeyID, 5)}, {Command8({4, 0x91, 0x29})}},
        Capability{"HID audio fixable",
                   HIDFixable(SimulatedHIDSwitch::kFixAudio),
                   {11, 12, 13, 14, 15, 16, 17, 18, 20},
                   {12},
                   {Choose(kAudioPortNumberID, 4)},
                   {Command8({4, 0x85}), Command8({4, 0x8C, 3})}},
        Capability{"HID hub 1 fixable",
                   HIDFixable(SimulatedHIDSwitch::kFixHub1),
                   {11, 12, 13, 14, 15, 16, 17, 18, 20},
                   {14},
                   {Choose(kHUBPortNumberIDs[0], 4)},
                   {Command8({4, 0x8E}), Command8({4, 0x8A, 3})}},
        Capability{"HID hub 2 fixable",
                   HIDFixable(SimulatedHIDSwitch::kFixHub2),
                   {11, 12, 13, 14, 15, 16, 17, 18, 20},
                   {16},
                   {Choose(kHUBPortNumberIDs[1], 4)},
                   {Command8({4, 0x90}), Command8({4, 0x8B, 3})}},
        Capability{"USB with buzzer", USBWith(true), {11, 12, 13, 18}, {12}, {Click(kBuzzerID)}, {Command8({3})}},
        Capability{"USB without buzzer",
                   USBWith(false),
                   {12, 13, 18},
                   {12},
                   {Click(kFixAudioPortID), Choose(kAudioPortNumberID, 2), Choose(kAutoScanPeriodID, 3)},
                   {Command8({5, 1}), Command8({6, 4})}}),
    [](const testing::TestParamInfo<Capability>& info) {
      std::string name = info.param.name;
      for (char& c : name) if (c == ' ') c = '_';
      return name;
    });

TEST_F(SettingsDialog, EveryOpeningGivesTheFocusToPort1sFieldSoAKeyChangesOnlyPort1) {
  Hold(HeldSwitch::HIDOptions{});
  struct Opening {
    UInt32 keyCode;
    const char* name;
    const char* closing;
  };
  // Cancel and OK alternate so that the focus is tested after both ways of closing. The last row
  // uses OK, which is why port 1 ends with key code 100.
  const Opening openings[] = {{96, "F5", "Cancel"}, {97, "F6", "OK"}, {98, "F7", "Cancel"}, {100, "F8", "OK"}};
  for (const Opening& opening : openings) {
    SCOPED_TRACE(opening.name);
    Open();
    EXPECT_EQ(user::FrontWindow()->focus, View(kHotKeyIDs[0]).control);
    StderrCapture quiet;
    user::PressKey(opening.keyCode);
    quiet.Stop();
    std::vector<std::string> fields;
    for (const ControlID& id : kHotKeyIDs) fields.push_back(View(id).text);
    EXPECT_THAT(fields, ElementsAre(opening.name, "2", "3", "4"));
    EXPECT_EQ(user::ClickButtonTitled(Window(), opening.closing), noErr);
  }
  EXPECT_EQ(KVMSwitch.hotKeys[0].keyCode, 100);
  EXPECT_EQ(KVMSwitch.hotKeys[1].keyCode, 19) << "port 2's key never changed";
}

TEST_F(SettingsDialog, BringingTheOpenDialogForwardLeavesTheFocusInItsField) {
  Open();
  // Moves the focus off the first field, so a second Open that gave it back to port 1 would be
  // noticed.
  ASSERT_EQ(user::ClickControl(Window(), kHotKeyIDs[2]), noErr);
  Open();
  EXPECT_EQ(user::FrontWindow()->focus, View(kHotKeyIDs[2]).control);
}

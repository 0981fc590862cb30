#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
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
  bool active = true;
  SInt32 value = 0;
  std::vector<std::string> items = {};  // checked only when given
};

std::vector<std::string> Numbers(int first, int count, int step) {
  std::vector<std::string> items;
  for (int k = 0; k < count; ++k) items.push_back(std::to_string((first + k) * step));
  return items;
}

const std::vector<std::string> kTriggerKeys = {"Scroll Lock", "Num Lock", "Caps Lock", "F12", "esc"};

struct Pattern {
  const char* name;
  std::function<void(SettingsDialog&)> hold;
  std::vector<Seen> seen;
};

void PrintTo(const Pattern& pattern, std::ostream* out) { *out << pattern.name; }

class OpeningPatterns : public SettingsDialog, public testing::WithParamInterface<Pattern> {};

HeldSwitch::HIDOptions HID(std::function<void(HeldSwitch::HIDOptions&)> change) {
  HeldSwitch::HIDOptions options;
  change(options);
  return options;
}

}  // namespace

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
      std::string name = info.param.name;
      for (char& c : name) if (c == ' ') c = '_';
      return name;
    });

TEST_F(SettingsDialog, IsMadeHiddenAtStartAndOpensCentredWithTheHotKeysInForce) {
  EXPECT_FALSE(IsOpen());
  std::strcpy(KVMSwitch.hotKeys[2].name, "F5");
  Open();
  const user::WindowView window = *user::FrontWindow();
  EXPECT_EQ(window.title, "Orrendel Preferences");
  const Rect& screen = platform::carbon::kMainScreenBounds;
  const Rect& bounds = window.bounds;
  EXPECT_EQ(bounds.left - screen.left, screen.right - bounds.right) << "centred across";
  EXPECT_EQ(window.focus, View(kHotKeyIDs[0]).control) << "the first field has the keyboard focus";
  std::vector<std::string> fields;
  for (const ControlID& id : kHotKeyIDs) fields.push_back(View(id).text);
  EXPECT_THAT(fields, ElementsAre("1", "2", "F5", "4"));
}

TEST_F(SettingsDialog, WithoutASwitchOnlyTheOptionGroupChangesAndIsDisabled) {
  Hold(HeldSwitch::USBOptions{});
  Open();
  user::ClickControl(Window(), kFixAudioPortID);
  ASSERT_EQ(user::ChoosePopupItem(Window(), kAudioPortNumberID, 3), noErr);
  user::ClickButtonTitled(Window(), "Cancel");
  std::vector<user::ControlView> before;
  for (SInt32 id : {11, 12, 13, 14, 18, 20}) before.push_back(View({'OPTG', id}));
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
  SetControl32BitValue(pOurWindow->GetView(kFixAudioPortID), kControlCheckBoxMixedValue);
  ActivateControl(pOurWindow->GetView(kAudioPortNumberID));
  pOurWindow->HandleItemHit(static_cast<short>(kFixAudioPortID.id));
  EXPECT_TRUE(View(kAudioPortNumberID).active) << "a mixed value changes nothing";
}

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

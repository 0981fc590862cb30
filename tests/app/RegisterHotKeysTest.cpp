/*
 * Checks that a registration pass turns the key choices in KVMSwitch.hotKeys into system hot keys,
 * one for each port of the switch. The fixture fills in four choices, a test sets portCount and
 * runs a pass, and InForce reads back what the system holds. A pass also leaves state behind, the
 * references in eventHotKeyRef and the flag hotKeysRegistered, and later passes and
 * RegisterHotKeysForOpenedSwitch build on it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "HeldSwitch.h"
#include "WorkingDirectory.h"
#include "app/HotKeys.h"
#include "carbon/Carbon.h"
#include "system/Faults.h"

using platform::carbon::RegisteredHotKeys;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Key code, modifiers, ID signature and number of each hot key in force.
using HotKey = std::tuple<UInt32, UInt32, OSType, UInt32>;

std::vector<HotKey> InForce() {
  std::vector<HotKey> hotKeys;
  for (const auto& hotKey : RegisteredHotKeys()) {
    // The target is checked here and left out of the tuple, so a hot key aimed elsewhere fails the
    // test that called.
    EXPECT_EQ(hotKey.target, GetApplicationEventTarget());
    hotKeys.emplace_back(hotKey.keyCode, hotKey.modifiers, hotKey.id.signature, hotKey.id.id);
  }
  return hotKeys;
}

// Carbon's controlKey (0x1000) and optionKey (0x0800) together.
constexpr UInt32 kControlOption = 0x1800;

class RegisterHotKeysTest : public testing::Test {
 protected:
  RegisterHotKeysTest() {
    StartSwitchRecord();
    // Four choices are in place from the start, so how many get registered depends on portCount.
    const _HOT_KEY keys[4] = {{18, "1"}, {19, "2"}, {96, "F5"}, {91, "8 (Numeric Pad)"}};
    std::memcpy(KVMSwitch.hotKeys, keys, sizeof keys);
  }
};

}  // namespace

TEST_F(RegisterHotKeysTest, WithoutASwitchNothingIsRegisteredButThePassCounts) {
  EXPECT_FALSE(hotKeysRegistered);
  RegisterHotKeys();
  EXPECT_THAT(InForce(), IsEmpty());
  // The flag says that a pass has run, not that a hot key exists.
  EXPECT_TRUE(hotKeysRegistered);
}

TEST_F(RegisterHotKeysTest, EachPortOfTheSwitchGetsItsKeyWithControlAndOption) {
  KVMSwitch.info.portCount = 2;
  RegisterHotKeys();
  // The port number is in the ID twice, as the last character of the signature and as the number.
  // Both are one more than the index into hotKeys.
  EXPECT_THAT(InForce(), ElementsAre(HotKey{18, kControlOption, 'PCH1', 1}, HotKey{19, kControlOption, 'PCH2', 2}));
  EXPECT_NE(eventHotKeyRef[1], nullptr);
  EXPECT_EQ(eventHotKeyRef[2], nullptr);
}

TEST_F(RegisterHotKeysTest, ANewPassRemovesEveryEarlierHotKey) {
  KVMSwitch.info.portCount = 4;
  RegisterHotKeys();
  EXPECT_THAT(InForce(), ElementsAre(HotKey{18, kControlOption, 'PCH1', 1}, HotKey{19, kControlOption, 'PCH2', 2},
                                     HotKey{96, kControlOption, 'PCH3', 3}, HotKey{91, kControlOption, 'PCH4', 4}));
  KVMSwitch.info.portCount = 2;
  // Key code 0 is a real key and no mark for an empty choice, so port 1 must still be registered
  // with it.
  KVMSwitch.hotKeys[0].keyCode = 0;
  RegisterHotKeys();
  EXPECT_THAT(InForce(), ElementsAre(HotKey{0, kControlOption, 'PCH1', 1}, HotKey{19, kControlOption, 'PCH2', 2}));
  EXPECT_EQ(eventHotKeyRef[2], nullptr);
  EXPECT_EQ(eventHotKeyRef[3], nullptr);
  KVMSwitch.info.portCount = 0;
  RegisterHotKeys();
  EXPECT_THAT(InForce(), IsEmpty());
}

TEST_F(RegisterHotKeysTest, ARefusedRegistrationLeavesItsElementNull) {
  EventHotKeyRef taken = nullptr;
  // Takes port 3's combination under a foreign ID, so the pass is refused at index 2, and at index
  // 3 for its key code. The ports before them keep their hot keys.
  ASSERT_EQ(RegisterEventHotKey(96, kControlOption, {'othr', 9}, GetApplicationEventTarget(), 0, &taken), noErr);
  KVMSwitch.hotKeys[3].keyCode = 200;  // no key
  KVMSwitch.info.portCount = 4;
  RegisterHotKeys();
  EXPECT_NE(eventHotKeyRef[0], nullptr);
  EXPECT_NE(eventHotKeyRef[1], nullptr);
  EXPECT_EQ(eventHotKeyRef[2], nullptr) << "the combination is taken";
  EXPECT_EQ(eventHotKeyRef[3], nullptr) << "200 is no key code";
  UnregisterEventHotKey(taken);
  // With the combination free again, a new pass gives port 3 its key; port 4 stays without one
  // because its code is still 200.
  RegisterHotKeys();
  EXPECT_THAT(InForce(), ElementsAre(HotKey{18, kControlOption, 'PCH1', 1}, HotKey{19, kControlOption, 'PCH2', 2},
                                     HotKey{96, kControlOption, 'PCH3', 3}));
}

TEST_F(RegisterHotKeysTest, AnOpenedSwitchRegistersAgainOnlyForAnotherPortCount) {
  KVMSwitch.info.portCount = 2;
  RegisterHotKeysForOpenedSwitch();
  EXPECT_THAT(InForce(), ElementsAre(HotKey{18, kControlOption, 'PCH1', 1}, HotKey{19, kControlOption, 'PCH2', 2}));
  // Calls are counted because the list would look the same after a needless removal and new
  // registration.
  const int registrations = platform::faults::Calls("RegisterEventHotKey");
  const int removals = platform::faults::Calls("UnregisterEventHotKey");
  RegisterHotKeysForOpenedSwitch();  // a switch of two ports again
  EXPECT_EQ(platform::faults::Calls("RegisterEventHotKey"), registrations);
  EXPECT_EQ(platform::faults::Calls("UnregisterEventHotKey"), removals);
  KVMSwitch.info.portCount = 3;
  RegisterHotKeysForOpenedSwitch();
  EXPECT_THAT(InForce(), ElementsAre(HotKey{18, kControlOption, 'PCH1', 1}, HotKey{19, kControlOption, 'PCH2', 2},
                                     HotKey{96, kControlOption, 'PCH3', 3}));
}

TEST_F(RegisterHotKeysTest, AnOpenedSwitchRegistersWhenNoPassHasRunYet) {
  // With zero ports there is no change of count to act on, so the first pass has to come from the
  // flag being unset.
  KVMSwitch.info.portCount = 0;
  RegisterHotKeysForOpenedSwitch();
  EXPECT_TRUE(hotKeysRegistered);
  KVMSwitch.info.portCount = 2;
  RegisterHotKeysForOpenedSwitch();
  EXPECT_EQ(InForce().size(), 2u);
}

/*
 * Registers hot keys, presses them through DeliverHotKey and checks what arrives, what is refused
 * and what is reported about each. The fixture's handler on the application target appends the ID
 * in each pressed event to received, so a test reads deliveries in order. Tests of the desktop's
 * side put an object of their own in force with UseHotKeyGrabs or UseDesktopShortcuts, and must
 * take it out again before that object is destroyed. Outcomes() copies the record kept for each
 * registration into values that can be compared whole.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "StderrCapture.h"
#include "carbon/HotKeys.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace carbon = platform::carbon;

namespace {

constexpr UInt32 kControlOption = controlKey | optionKey;
// The three IDs differ in signature and in number, so a mix-up of either part shows. The fakes
// below pick out hot keys by the number alone.
constexpr EventHotKeyID kPort1 = {'PCH1', 1};
constexpr EventHotKeyID kPort2 = {'PCH2', 2};
constexpr EventHotKeyID kPort3 = {'PCH3', 3};

using ID = std::pair<OSType, UInt32>;
// EventHotKeyID is a plain C struct without operator==; as a pair it can be compared, put in
// vectors and printed by gtest.
ID Of(const EventHotKeyID& id) { return {id.signature, id.id}; }

// The hot key IDs that reached a target, read from the pressed events as a handler reads them.
class HotKeyDelivery : public testing::Test {
 protected:
  void SetUp() override {
    const EventTypeSpec pressed[] = {{kEventClassKeyboard, kEventHotKeyPressed}};
    // The address of received travels as the handler's user data and comes back as Record's last
    // argument, which is how a static function reaches this test's list.
    ASSERT_EQ(InstallEventHandler(GetApplicationEventTarget(), Record, 1, pressed, &received, nullptr), noErr);
  }

  // Static because the handler is called through a plain function pointer. Returning noErr marks
  // the event as handled.
  static OSStatus Record(EventHandlerCallRef, EventRef event, void* data) {
    EventHotKeyID id{};
    EventParamType type = 0;
    ByteCount size = 0;
    EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, &type, sizeof id, &size, &id), noErr);
    // The ID is two 32-bit fields, 4 + 4 = 8 bytes, so the whole struct must have been handed
    // over.
    EXPECT_EQ(size, 8u);
    static_cast<std::vector<ID>*>(data)->push_back(Of(id));
    return noErr;
  }

  // Expects success and returns the ref for a later unregistration; a test that never unregisters
  // may ignore it. For registrations meant to fail, use Refusal or call the function directly.
  EventHotKeyRef Register(UInt32 keyCode, UInt32 modifiers, EventHotKeyID id) {
    EventHotKeyRef ref = nullptr;
    EXPECT_EQ(RegisterEventHotKey(keyCode, modifiers, id, GetApplicationEventTarget(), 0, &ref), noErr);
    return ref;
  }
  // The status of a registration that is refused, with the ref left alone.
  static OSStatus Refusal(UInt32 keyCode, EventHotKeyID id) {
    // Starts as null so that a ref written in spite of the refusal would show.
    EventHotKeyRef ref = nullptr;
    const OSStatus status = RegisterEventHotKey(keyCode, kControlOption, id, GetApplicationEventTarget(), 0, &ref);
    EXPECT_EQ(ref, nullptr);
    return status;
  }

  std::vector<ID> received;
};

TEST_F(HotKeyDelivery, ARegisteredCombinationSendsItsID) {
  Register(18, kControlOption, kPort1);
  Register(19, kControlOption, kPort2);

  EXPECT_TRUE(carbon::DeliverHotKey(19, kControlOption));
  EXPECT_TRUE(carbon::DeliverHotKey(18, kControlOption | alphaLock)) << "Caps Lock plays no part";
  // Apart from Caps Lock the modifiers must match exactly: Control alone is one too few, and
  // adding Shift is one too many. Neither press adds to received.
  EXPECT_FALSE(carbon::DeliverHotKey(18, controlKey));
  EXPECT_FALSE(carbon::DeliverHotKey(18, kControlOption | shiftKey));
  EXPECT_FALSE(carbon::DeliverHotKey(20, kControlOption));
  // In the order of the presses, not of the registrations: key 19 was pressed first, so kPort2
  // leads.
  EXPECT_EQ(received, (std::vector<ID>{Of(kPort2), Of(kPort1)}));
  // No event is still alive, so each delivery released the one it made.
  EXPECT_EQ(platform::live::Count("EventRef"), 0u);
}

TEST_F(HotKeyDelivery, RegistrationRefusals) {
  EventHotKeyRef ref = Register(18, kControlOption, kPort1);
  EventHotKeyRef other = nullptr;
  EXPECT_EQ(RegisterEventHotKey(18, kControlOption, kPort2, GetApplicationEventTarget(), 0, &other),
            eventHotKeyExistsErr);
  // Key codes end at 127: 128 is refused here, and 127 is accepted further down.
  EXPECT_EQ(RegisterEventHotKey(128, kControlOption, kPort2, GetApplicationEventTarget(), 0, &other),
            eventHotKeyInvalidErr);
  EXPECT_EQ(RegisterEventHotKey(19, kControlOption, kPort2, nullptr, 0, &other), paramErr);
  EXPECT_EQ(RegisterEventHotKey(19, kControlOption, kPort2, GetApplicationEventTarget(), 0, nullptr), paramErr);
  // The injected status hits the next call only; the registrations after it succeed again.
  platform::faults::Inject("RegisterEventHotKey", memFullErr);
  EXPECT_EQ(RegisterEventHotKey(19, kControlOption, kPort2, GetApplicationEventTarget(), 0, &other), memFullErr);
  // One variable served all the refusals above, so a ref written by any of them would show here.
  EXPECT_EQ(other, nullptr);

  Register(127, kControlOption, kPort2);
  // The same key as the first registration but with Control alone, which makes it another
  // combination. Its ID is the one used on the line before: IDs may repeat, combinations may not.
  Register(18, controlKey, kPort2);
  // The list keeps the order of registration, so index 1 is key 127 and index 2 is key 18 with
  // Control alone.
  auto registered = carbon::RegisteredHotKeys();
  ASSERT_EQ(registered.size(), 3u);
  EXPECT_EQ(registered[0].keyCode, 18u);
  EXPECT_EQ(registered[0].modifiers, kControlOption);
  EXPECT_EQ(Of(registered[0].id), Of(kPort1));
  EXPECT_EQ(registered[0].target, GetApplicationEventTarget());
  EXPECT_EQ(registered[1].keyCode, 127u);
  EXPECT_EQ(registered[2].modifiers, UInt32{controlKey});

  EXPECT_EQ(UnregisterEventHotKey(ref), noErr);
  EXPECT_EQ(carbon::RegisteredHotKeys().size(), 2u);
}

TEST_F(HotKeyDelivery, UnregisteringFreesTheCombination) {
  EventHotKeyRef ref = Register(18, kControlOption, kPort1);
  EXPECT_EQ(UnregisterEventHotKey(ref), noErr);
  EXPECT_FALSE(carbon::DeliverHotKey(18, kControlOption));
  // A ref is spent after one unregistration. Using it again is answered with paramErr, as null is,
  // and not by touching another hot key.
  EXPECT_EQ(UnregisterEventHotKey(ref), paramErr);
  EXPECT_EQ(UnregisterEventHotKey(nullptr), paramErr);

  // The freed combination is registered under another ID, and the press must bring the new one:
  // nothing of kPort1 lingers.
  Register(18, kControlOption, kPort2);
  EXPECT_TRUE(carbon::DeliverHotKey(18, kControlOption));
  EXPECT_EQ(received, std::vector<ID>{Of(kPort2)});
}

// Grabs that keep what reaches them and name the triggers their desktop assigned.
class DesktopGrabs : public carbon::HotKeyGrabs {
 public:
  OSStatus Grab(const carbon::RegisteredHotKey& hotKey) override {
    grabbed.push_back(Of(hotKey.id));
    return noErr;
  }
  void Release(const carbon::RegisteredHotKey& hotKey) override { released.push_back(Of(hotKey.id)); }
  std::string AssignedTrigger(const carbon::RegisteredHotKey& hotKey) const override {
    // Only the hot key numbered 2 has a trigger assigned. The empty string stands for none, and
    // the description then falls back to the combination.
    return hotKey.id.id == 2 ? "Ctrl+Alt+F2" : "";
  }
  std::vector<ID> grabbed, released;
};

TEST_F(HotKeyDelivery, TheGrabsSeeEachHotKeysIDAndNameTheTriggersTheirDesktopAssigned) {
  // Registered before any grabs are in force, to show that putting them in force also grabs what
  // is already registered.
  EventHotKeyRef first = Register(18, kControlOption, kPort1);
  DesktopGrabs grabs;
  carbon::UseHotKeyGrabs(&grabs);
  EventHotKeyRef second = Register(19, kControlOption | alphaLock, kPort2);
  EXPECT_EQ(grabs.grabbed, (std::vector<ID>{Of(kPort1), Of(kPort2)})) << "the one in force moves over";

  const std::vector<carbon::RegisteredHotKey> inForce = carbon::RegisteredHotKeys();
  ASSERT_EQ(inForce.size(), 2u);
  EXPECT_EQ(carbon::HotKeyDescription(inForce[0]), "Control+Option+1");
  EXPECT_EQ(carbon::HotKeyDescription(inForce[1]), "Ctrl+Alt+F2");
  int told = 0;
  carbon::OnHotKeysChange([&] { ++told; });
  // No registration changes here, so the one call counted comes from the notice alone.
  carbon::HotKeyTriggersChanged();
  EXPECT_EQ(told, 1) << "the observers hear of the desktop's new triggers";

  UnregisterEventHotKey(second);
  // Unregistering releases only that hot key; the first is still held by the grabs.
  EXPECT_EQ(grabs.released, std::vector<ID>{Of(kPort2)});
  carbon::UseHotKeyGrabs(nullptr);
  // Taking the grabs out of force releases what they still held. The second isn't released again,
  // and the first stays registered, as the description read next shows.
  EXPECT_EQ(grabs.released, (std::vector<ID>{Of(kPort2), Of(kPort1)}));
  EXPECT_EQ(carbon::HotKeyDescription(carbon::RegisteredHotKeys()[0]), "Control+Option+1")
      << "without grabs, the combination";
  UnregisterEventHotKey(first);
}

// The handler unregisters its own hot key while the event is being delivered, so delivery must not
// rely on the registration once the handler has run.
TEST(HotKeys, GoToTheirOwnTargetAndMayBeUnregisteredThere) {
  EventTargetRef window = carbon::NewEventTarget(nullptr);
  struct Seen {
    EventHotKeyRef ref = nullptr;
    int presses = 0;
  } seen;
  const EventTypeSpec pressed[] = {{kEventClassKeyboard, kEventHotKeyPressed}};
  InstallEventHandler(
      window,
      [](EventHandlerCallRef, EventRef, void* data) {
        auto seen = static_cast<Seen*>(data);
        ++seen->presses;
        EXPECT_EQ(UnregisterEventHotKey(seen->ref), noErr);
        // Gives the lambda the return type OSStatus, without which it wouldn't convert to the
        // handler's function pointer type.
        return OSStatus{noErr};
      },
      1, pressed, &seen, nullptr);
  // The ref is written into seen after the handler was installed; the handler reads it through the
  // pointer at the time of the press, so that order works.
  ASSERT_EQ(RegisterEventHotKey(0, cmdKey, kPort1, window, 0, &seen.ref), noErr);
  EXPECT_TRUE(carbon::DeliverHotKey(0, cmdKey));
  EXPECT_FALSE(carbon::DeliverHotKey(0, cmdKey));
  EXPECT_EQ(seen.presses, 1);
}

}  // namespace

namespace {

// A copy of carbon::HotKeyOutcome with its IDs turned into pairs, so that the defaulted operator==
// can compare whole lists.
struct Outcome {
  ID id;
  carbon::HotKeyState state;
  std::string key;
  ID sameAs;
  bool operator==(const Outcome&) const = default;
};

// gtest finds this by its name and argument types and prints a failed comparison with it. Only the
// number of each ID is shown.
void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << outcome.id.second << ": state " << static_cast<int>(outcome.state) << " " << outcome.key << " same as "
       << outcome.sameAs.second;
}

std::vector<Outcome> Outcomes() {
  std::vector<Outcome> outcomes;
  for (const carbon::HotKeyOutcome& outcome : carbon::HotKeyOutcomes())
    outcomes.push_back({Of(outcome.id), outcome.state, outcome.key, Of(outcome.sameAs)});
  return outcomes;
}

// Grabs whose desktop refuses some keys, and says how the ones it took reach the person.
class RefusingGrabs : public carbon::HotKeyGrabs {
 public:
  // Key 20 is refused as taken and key 21 as not existing; every other key is accepted. The two
  // statuses must lead to different outcomes.
  OSStatus Grab(const carbon::RegisteredHotKey& hotKey) override {
    if (hotKey.keyCode == 20) return eventHotKeyExistsErr;
    if (hotKey.keyCode == 21) return eventHotKeyInvalidErr;
    return noErr;
  }
  void Release(const carbon::RegisteredHotKey&) override {}
  // Reads the public field at the time of the question, so a test can change it between two looks
  // without registering again.
  carbon::HotKeyState StateOf(const carbon::RegisteredHotKey&) const override { return state; }
  carbon::HotKeyState state = carbon::HotKeyState::kGrabbed;
};

}  // namespace

TEST_F(HotKeyDelivery, EveryRegistrationKeepsWhatBecameOfItUntilTheNextUnregistration) {
  int told = 0;
  carbon::OnHotKeysChange([&] { ++told; });
  EventHotKeyRef first = Register(18, kControlOption, kPort1);
  EXPECT_EQ(Refusal(18, kPort2), eventHotKeyExistsErr);
  EXPECT_EQ(Refusal(128, kPort3), eventHotKeyInvalidErr);
  // One registration and two refusals make three notices.
  EXPECT_EQ(told, 3) << "a refusal is told as a registration is";
  // In sameAs this means that no other hot key stands in the way; only kSameKey names one.
  const ID none{0, 0};
  EXPECT_EQ(Outcomes(), (std::vector<Outcome>{
                            {Of(kPort1), carbon::HotKeyState::kRegistered, "Control+Option+1", none},
                            {Of(kPort2), carbon::HotKeyState::kSameKey, "Control+Option+1", Of(kPort1)},
                            {Of(kPort3), carbon::HotKeyState::kNoSuchKey, "Control+Option+Key 128", none},
                        }));

  // Asked again, an ID has one outcome: the latest.
  EventHotKeyRef second = Register(19, kControlOption, kPort2);
  EXPECT_EQ(Outcomes(), (std::vector<Outcome>{
                            {Of(kPort1), carbon::HotKeyState::kRegistered, "Control+Option+1", none},
                            {Of(kPort2), carbon::HotKeyState::kRegistered, "Control+Option+2", none},
                            {Of(kPort3), carbon::HotKeyState::kNoSuchKey, "Control+Option+Key 128", none},
                        }));
  // The program unregisters its hot keys before it registers them anew: the refusals go then.
  UnregisterEventHotKey(second);
  EXPECT_EQ(Outcomes(), (std::vector<Outcome>{
                            {Of(kPort1), carbon::HotKeyState::kRegistered, "Control+Option+1", none},
                        }));
  UnregisterEventHotKey(first);
  EXPECT_TRUE(Outcomes().empty());
}

TEST_F(HotKeyDelivery, TheGrabsSayHowEachReachesThePersonAndAKeyHeldElsewhereIsSaidInTheLog) {
  RefusingGrabs grabs;
  carbon::UseHotKeyGrabs(&grabs);
  EventHotKeyRef first = Register(18, kControlOption, kPort1);
  // Started after the first registration, so the log holds only what the two refusals write.
  StderrCapture log;
  EXPECT_EQ(Refusal(20, kPort2), eventHotKeyExistsErr);
  EXPECT_EQ(Refusal(21, kPort3), eventHotKeyInvalidErr);
  // Comparing the whole log also shows that the refusal of key 21 writes nothing: only a key held
  // elsewhere is worth a line to the person.
  EXPECT_EQ(log.Stop(),
            "Orrendel: the hot key Control+Option+3 is held by another program; choose another key in the settings\n");
  const ID none{0, 0};
  // The same status, eventHotKeyExistsErr, becomes kHeldElsewhere here and kSameKey in the test
  // before: what counts is whether one of the program's own registrations has the combination.
  EXPECT_EQ(Outcomes(), (std::vector<Outcome>{
                            {Of(kPort1), carbon::HotKeyState::kGrabbed, "Control+Option+1", none},
                            {Of(kPort2), carbon::HotKeyState::kHeldElsewhere, "Control+Option+3", none},
                            {Of(kPort3), carbon::HotKeyState::kNoSuchKey, "Control+Option+4", none},
                        }));
  // Changed with no new registration: the state of a hot key in force is asked of the grabs at
  // each look.
  grabs.state = carbon::HotKeyState::kBound;
  EXPECT_EQ(Outcomes()[0].state, carbon::HotKeyState::kBound);
  carbon::UseHotKeyGrabs(nullptr);
  EXPECT_EQ(Outcomes()[0].state, carbon::HotKeyState::kRegistered) << "without grabs, pressed only here";
  UnregisterEventHotKey(first);
}

// Where the desktop gives no global hot keys, a desktop shortcut installed for the port stands in.
TEST_F(HotKeyDelivery, ADesktopShortcutStandsForAHotKeyTheSessionCannotBind) {
  class Installed : public carbon::DesktopShortcuts {
   public:
    std::string ShortcutOf(const carbon::RegisteredHotKey& hotKey) const override {
      // Only the first port has a shortcut; an empty string means there is none, and that port
      // keeps the state its grabs gave.
      return hotKey.id.id == 1 ? "<Super>1" : "";
    }
  } installed;
  RefusingGrabs grabs;
  grabs.state = carbon::HotKeyState::kUnavailable;
  carbon::UseHotKeyGrabs(&grabs);
  carbon::UseDesktopShortcuts(&installed);
  EventHotKeyRef first = Register(18, kControlOption, kPort1);
  EventHotKeyRef second = Register(19, kControlOption, kPort2);
  const ID none{0, 0};
  // Where the shortcut stands in, both the state and the key shown come from it. The second port
  // keeps kUnavailable and its own combination.
  EXPECT_EQ(Outcomes(), (std::vector<Outcome>{
                            {Of(kPort1), carbon::HotKeyState::kDesktopShortcut, "<Super>1", none},
                            {Of(kPort2), carbon::HotKeyState::kUnavailable, "Control+Option+2", none},
                        }));
  // The shortcut is still installed, so this shows that a working grab goes before it.
  grabs.state = carbon::HotKeyState::kGrabbed;
  EXPECT_EQ(Outcomes()[0].state, carbon::HotKeyState::kGrabbed) << "a grab that works needs no shortcut";
  // Both fakes are local to this test, so they are taken out of force before they are destroyed.
  carbon::UseDesktopShortcuts(nullptr);
  carbon::UseHotKeyGrabs(nullptr);
  UnregisterEventHotKey(second);
  UnregisterEventHotKey(first);
}

/*
 * Keeps the table of registered hot keys and turns a matching key press into an event for the hot
 * key's target. Registration passes through the key code check, the table and the grabs before an
 * entry is added; a combination refused on the way goes to a separate list, so that HotKeyOutcomes
 * can report both. DeliverHotKey looks a press up in the same table and sends its event directly
 * or through the switch gate. The state is shared by the whole file without a lock, so calls
 * belong on the main thread.
 */
#include "carbon/HotKeys.h"

#include <cstdio>
#include <memory>

#include "carbon/KeyNames.h"
#include "carbon/References.h"
#include "carbon/SwitchGate.h"
#include "system/Faults.h"
#include "system/SwitchSource.h"

using platform::carbon::HotKeyOutcome;
using platform::carbon::HotKeyState;
using platform::carbon::RegisteredHotKey;

namespace {

constexpr UInt32 kLastKeyCode = 127;
// Applied both when storing and when looking up, so other bits never decide a match: cmdKey with
// alphaLock, 0x0500, becomes 0x0100, the same as cmdKey alone.
constexpr UInt32 kMatchedModifiers = cmdKey | shiftKey | optionKey | controlKey;

platform::carbon::References<EventHotKeyRef, RegisteredHotKey>& HotKeys() {
  static platform::carbon::References<EventHotKeyRef, RegisteredHotKey> hotKeys;
  return hotKeys;
}

// Borrowed, not owned; null means no grabs, so each use tests it first.
platform::carbon::HotKeyGrabs* grabs = nullptr;
platform::carbon::DesktopShortcuts* desktopShortcuts = nullptr;

// The registrations refused since the last unregistration, the latest per ID.
std::vector<HotKeyOutcome>& Refused() {
  static auto* refused = new std::vector<HotKeyOutcome>;  // to the end of the process
  return *refused;
}

bool SameID(const EventHotKeyID& one, const EventHotKeyID& other) {
  return one.signature == other.signature && one.id == other.id;
}

std::vector<std::function<void()>>& Observers() {
  static auto* observers = new std::vector<std::function<void()>>;  // to the end of the process
  return *observers;
}

// An observer must not add another one from its callback: growing the vector would invalidate this
// loop.
void TellObservers() {
  for (const auto& observer : Observers()) observer();
}

// Masks only the argument, since stored modifiers were masked at registration. At most one entry
// can match because registration refuses duplicates. The result points into the table and is good
// only while that entry stays there; null when nothing matches.
const RegisteredHotKey* Registered(UInt32 keyCode, UInt32 modifiers) {
  const RegisteredHotKey* match = nullptr;
  HotKeys().ForEach([&](EventHotKeyRef, const RegisteredHotKey& hotKey) {
    if (hotKey.keyCode == keyCode && hotKey.modifiers == (modifiers & kMatchedModifiers)) match = &hotKey;
  });
  return match;
}

// The hot key is not read once sending has begun, so a handler may unregister it. The holder drops
// the event's reference on return.
void SendHotKeyPressed(const RegisteredHotKey& hotKey) {
  EventHotKeyID id = hotKey.id;
  EventRef event = nullptr;
  if (CreateEvent(nullptr, kEventClassKeyboard, kEventHotKeyPressed, 0, kEventAttributeNone, &event) != noErr) return;
  std::unique_ptr<OpaqueEventRef, void (*)(EventRef)> held(event, ReleaseEvent);
  SetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, sizeof id, &id);
  SendEventToEventTarget(event, hotKey.target);
}

// The refusal is kept as the ID's outcome and told like a registration; a combination another
// program holds is also said in the log.
OSStatus Refuse(OSStatus status, const RegisteredHotKey& hotKey, HotKeyState state, EventHotKeyID sameAs = {}) {
  const std::string key = platform::user::NameOfKeyPress({hotKey.keyCode, hotKey.modifiers});
  if (state == HotKeyState::kHeldElsewhere)
    std::fprintf(stderr, "Orrendel: the hot key %s is held by another program; choose another key in the settings\n",
                 key.c_str());
  // Recorded before the observers run, so that one asking for the outcomes already sees this
  // refusal.
  Refused().push_back({hotKey.id, hotKey.keyCode, hotKey.modifiers, state, sameAs, key});
  TellObservers();
  return status;
}

}  // namespace

OSStatus RegisterEventHotKey(UInt32 inHotKeyCode, UInt32 inHotKeyModifiers, EventHotKeyID inHotKeyID,
                             EventTargetRef inTarget, OptionBits, EventHotKeyRef* outRef) {
  if (inTarget == nullptr || outRef == nullptr) return paramErr;
  // A new attempt replaces the ID's earlier refusal, whether or not it succeeds.
  std::erase_if(Refused(), [&](const HotKeyOutcome& refused) { return SameID(refused.id, inHotKeyID); });
  const RegisteredHotKey hotKey{inHotKeyCode, inHotKeyModifiers & kMatchedModifiers, inHotKeyID, inTarget};
  if (inHotKeyCode > kLastKeyCode) return Refuse(eventHotKeyInvalidErr, hotKey, HotKeyState::kNoSuchKey);
  if (auto status = platform::faults::Check("RegisterEventHotKey")) return *status;
  // Asked before the grabs, so a clash within the program is reported as kSameKey with the
  // holder's ID, not as held elsewhere.
  if (const RegisteredHotKey* holder = Registered(inHotKeyCode, inHotKeyModifiers))
    return Refuse(eventHotKeyExistsErr, hotKey, HotKeyState::kSameKey, holder->id);
  if (grabs) {
    // Grabbing comes before adding, so a refused combination never enters the table.
    if (OSStatus status = grabs->Grab(hotKey)) {
      return Refuse(status, hotKey,
                    status == eventHotKeyExistsErr ? HotKeyState::kHeldElsewhere : HotKeyState::kNoSuchKey);
    }
  }
  *outRef = HotKeys().Add(hotKey);
  TellObservers();
  return noErr;
}

OSStatus UnregisterEventHotKey(EventHotKeyRef inHotKey) {
  if (HotKeys().Find(inHotKey) == nullptr) return paramErr;
  if (auto status = platform::faults::Check("UnregisterEventHotKey", inHotKey)) return *status;
  const RegisteredHotKey* hotKey = HotKeys().Find(inHotKey);
  // Must precede the removal, as the pointer refers to the table's entry.
  if (grabs) grabs->Release(*hotKey);
  HotKeys().Remove(inHotKey);
  Refused().clear();
  TellObservers();
  return noErr;
}

namespace platform::carbon {

bool DeliverHotKey(UInt32 keyCode, UInt32 modifiers) {
  const RegisteredHotKey* hotKey = Registered(keyCode, modifiers);
  if (hotKey == nullptr) return false;
  NoteSwitchAskedFor(SwitchSource::kHotKey);
  const unsigned port = PortOfHotKeySignature(hotKey->id.signature);
  if (port == 0) {
    SendHotKeyPressed(*hotKey);
    return true;
  }
  // A port's hot key waits for the switch gate; the hot key may have gone by then.
  DeliverThroughSwitchGate(port, [keyCode, modifiers, id = hotKey->id] {
    // The press is looked up afresh because a pointer kept while waiting could dangle. The ID is
    // compared too: if the combination was meanwhile registered again under another ID, the old
    // press is dropped.
    const RegisteredHotKey* still = Registered(keyCode, modifiers);
    if (still && still->id.signature == id.signature && still->id.id == id.id) SendHotKeyPressed(*still);
  });
  // True means the press matched; its event may still be waiting at the gate.
  return true;
}

std::vector<RegisteredHotKey> RegisteredHotKeys() {
  std::vector<RegisteredHotKey> hotKeys;
  HotKeys().ForEach([&](EventHotKeyRef, const RegisteredHotKey& hotKey) { hotKeys.push_back(hotKey); });
  return hotKeys;
}

std::string HotKeyDescription(const RegisteredHotKey& hotKey) {
  const std::string assigned = grabs ? grabs->AssignedTrigger(hotKey) : std::string();
  return assigned.empty() ? platform::user::NameOfKeyPress({hotKey.keyCode, hotKey.modifiers}) : assigned;
}

std::vector<HotKeyOutcome> HotKeyOutcomes() {
  std::vector<HotKeyOutcome> outcomes;
  HotKeys().ForEach([&](EventHotKeyRef, const RegisteredHotKey& hotKey) {
    HotKeyState state = grabs ? grabs->StateOf(hotKey) : HotKeyState::kRegistered;
    std::string key = HotKeyDescription(hotKey);
    // Only a hot key the grabs report as unavailable is looked up here; an empty answer leaves its
    // state and name as they were.
    if (state == HotKeyState::kUnavailable && desktopShortcuts) {
      if (std::string shortcut = desktopShortcuts->ShortcutOf(hotKey); !shortcut.empty()) {
        state = HotKeyState::kDesktopShortcut;
        key = std::move(shortcut);
      }
    }
    outcomes.push_back({hotKey.id, hotKey.keyCode, hotKey.modifiers, state, {}, std::move(key)});
  });
  outcomes.insert(outcomes.end(), Refused().begin(), Refused().end());
  return outcomes;
}

void UseDesktopShortcuts(DesktopShortcuts* shortcuts) { desktopShortcuts = shortcuts; }

void OnHotKeysChange(std::function<void()> observer) { Observers().push_back(std::move(observer)); }

void HotKeyTriggersChanged() { TellObservers(); }

// Each hot key is released from the old grabs before the new ones take it, so passing the same
// object again grabs afresh. A refusal by the new grabs does not remove the entry.
void UseHotKeyGrabs(HotKeyGrabs* hotKeyGrabs) {
  HotKeys().ForEach([&](EventHotKeyRef, const RegisteredHotKey& hotKey) {
    if (grabs) grabs->Release(hotKey);
    if (hotKeyGrabs) hotKeyGrabs->Grab(hotKey);
  });
  grabs = hotKeyGrabs;
}

}  // namespace platform::carbon

// Global hot keys: a key with its modifiers, pressed anywhere, sends a hot-key-pressed
// event with the hot key's ID to the target it was registered for.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "carbon/Events.h"

typedef struct OpaqueEventHotKeyRef* EventHotKeyRef;

struct EventHotKeyID {
  OSType signature;
  UInt32 id;
};

// A combination is a virtual key code (0 to 127) with the modifier bits cmdKey, shiftKey,
// optionKey and controlKey of Events.h; other bits (Caps Lock) play no part. One that is
// registered already gives eventHotKeyExistsErr, a code that is no key eventHotKeyInvalidErr.
OSStatus RegisterEventHotKey(UInt32 inHotKeyCode, UInt32 inHotKeyModifiers, EventHotKeyID inHotKeyID,
                             EventTargetRef inTarget, OptionBits inOptions, EventHotKeyRef* outRef);
OSStatus UnregisterEventHotKey(EventHotKeyRef inHotKey);

namespace platform::carbon {
// A key press from the user side: true when it matched a registered hot key, whose
// pressed event has then been sent.
bool DeliverHotKey(UInt32 keyCode, UInt32 modifiers);

struct RegisteredHotKey {
  UInt32 keyCode;
  UInt32 modifiers;  // as they take part in matching
  EventHotKeyID id;
  EventTargetRef target;
};

// The hot keys in force, in the order they were registered.
std::vector<RegisteredHotKey> RegisteredHotKeys();

// What a person presses for the hot key: the trigger the desktop assigned it, else its
// combination named as the settings dialog names keys ("Ctrl+Alt+2", as the language tables
// name the keys). Every read-out of a hot key (the D-Bus interface, the command line, the
// console) takes its text from here.
std::string HotKeyDescription(const RegisteredHotKey& hotKey);

// Calls the observer after each registration and unregistration, and after the desktop
// assigned other triggers, on the main thread.
void OnHotKeysChange(std::function<void()> observer);

// Where registered combinations reach the keyboard of the whole desktop: the window server's
// key grabs, or the desktop's own shortcuts service. Without one (tests, the console) hot keys
// are pressed through the user side only.
class HotKeyGrabs {
 public:
  virtual ~HotKeyGrabs() = default;
  // noErr, eventHotKeyExistsErr when another program holds the combination,
  // eventHotKeyInvalidErr when the keyboard has no such key. A service that binds later
  // answers noErr at once and says itself when the desktop refuses.
  virtual OSStatus Grab(const RegisteredHotKey& hotKey) = 0;
  virtual void Release(const RegisteredHotKey& hotKey) = 0;
  // The trigger the desktop assigned the hot key, as the desktop names it; empty when the
  // desktop assigns none of its own.
  virtual std::string AssignedTrigger(const RegisteredHotKey&) const { return {}; }
};

// Every hot key in force is grabbed there, from now on; the ones in force move over from the
// grabs used before (a combination the new grabs refuse stays registered, but is not grabbed).
// Null: no grabs. The grabs must stay alive while in use.
void UseHotKeyGrabs(HotKeyGrabs* grabs);

// The grabs tell that their desktop assigned other triggers (AssignedTrigger answers anew).
void HotKeyTriggersChanged();
}

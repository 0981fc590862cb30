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

// What a person presses for the hot key, named as the settings dialog names keys
// ("Control+Option+2"). Every read-out of a hot key (the D-Bus interface, the command line)
// takes its text from here, so a desktop that assigns its own trigger can be told here.
std::string HotKeyDescription(const RegisteredHotKey& hotKey);

// Calls the observer after each registration and unregistration, on the main thread.
void OnHotKeysChange(std::function<void()> observer);

// Where registered combinations reach the keyboard of the whole desktop: the window server's
// key grabs. Without one (tests, the console) hot keys are pressed through the user side only.
class HotKeyGrabs {
 public:
  virtual ~HotKeyGrabs() = default;
  // noErr, eventHotKeyExistsErr when another program holds the combination,
  // eventHotKeyInvalidErr when the keyboard has no such key.
  virtual OSStatus Grab(UInt32 keyCode, UInt32 modifiers) = 0;
  virtual void Release(UInt32 keyCode, UInt32 modifiers) = 0;
};

// Every hot key in force is grabbed there, from now on; the ones in force move over from the
// grabs used before (a combination the new grabs refuse stays registered, but is not grabbed).
// Null: no grabs. The grabs must stay alive while in use.
void UseHotKeyGrabs(HotKeyGrabs* grabs);
}

// Global hot keys: a key with its modifiers, pressed anywhere, sends a hot-key-pressed
// event with the hot key's ID to the target it was registered for.
#pragma once

#include "carbon/Events.h"

typedef struct OpaqueEventHotKeyRef* EventHotKeyRef;

struct EventHotKeyID {
  OSType signature;
  UInt32 id;
};

OSStatus RegisterEventHotKey(UInt32 inHotKeyCode, UInt32 inHotKeyModifiers, EventHotKeyID inHotKeyID,
                             EventTargetRef inTarget, OptionBits inOptions, EventHotKeyRef* outRef);
OSStatus UnregisterEventHotKey(EventHotKeyRef inHotKey);

namespace platform::carbon {
// A key press from the user side: true when it matched a registered hot key, whose
// pressed event has then been sent.
bool DeliverHotKey(UInt32 keyCode, UInt32 modifiers);
}

// Capture of a port's hot key: a key pressed in the port's hot key field becomes the field's
// text and the dialog's working copy of that port's hot key.
#pragma once

#include "app/HotKeys.h"
#include "carbon/Events.h"

// The keys shown by a name of their own, by virtual key code; every other key is shown by
// the character it types.
extern const _HOT_KEY MappedKeys[48];

// The raw key-down handler of a hot key field; userData is the port index, 0 to 3. The key
// is consumed: the field never inserts the character itself.
OSStatus Handle_EventRawKeyDown(EventHandlerCallRef callRef, EventRef event, void* userData);

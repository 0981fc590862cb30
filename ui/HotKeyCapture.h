// Capture of a port's hot key: a key pressed in the port's hot key field becomes the field's
// text and the dialog's working copy of that port's hot key.
#pragma once

#include "app/HotKeys.h"
#include "carbon/Events.h"

// The keys shown by a name of their own, by virtual key code; every other key is shown by
// the character it types.
extern const _HOT_KEY MappedKeys[48];

// The line under the hot key fields that names the computer whose key was pressed in another
// port's field.
extern const ControlID kKeyHolderID;

// Shows the line naming the port (index 0 to 3) whose field holds the key pressed; -1 hides
// it. The window is the dialog's.
void ShowKeyHolder(WindowRef window, int holder);

// The raw key-down handler of a hot key field; userData is the port index, 0 to 3. The key
// is consumed: the field never inserts the character itself. A key another port's field holds
// already is refused: the field keeps its key, and the line under the fields names the
// computer that has it.
OSStatus Handle_EventRawKeyDown(EventHandlerCallRef callRef, EventRef event, void* userData);

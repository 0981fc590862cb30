// The platform's virtual key codes on a Linux keyboard. Each code stands for the key at its
// place on a US keyboard (18 to 21 are the main keyboard's 1 to 4): the kernel's code of that
// key (what GDK reports as the hardware key code, 8 more, on Wayland and X11 alike), the keysym
// it types there unshifted, and for keys a layout often gives other keysyms (F13 and up) the
// key's XKB name. Modifier keys have no code: they are never pressed alone.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "system/MacTypes.h"

namespace platform::keyboard {

struct KeyPlace {
  UInt32 keyCode;        // the virtual key code
  unsigned int evdevCode;  // KEY_... of linux/input-event-codes.h
  xkb_keysym_t keysym;   // what the key types on a US layout, unshifted
  const char* xkbName;   // for keys found by their place; null otherwise
};

// Every key the table knows, by ascending virtual key code.
std::span<const KeyPlace> KeyPlaces();
// Every virtual key code the table knows, ascending.
std::vector<UInt32> KnownKeyCodes();
const KeyPlace* PlaceOf(UInt32 keyCode);  // null for a code the table does not know

// The virtual key code of a hardware key code as GDK reports it (the kernel's code + 8);
// none for a key the table does not know.
std::optional<UInt32> KeyCodeOfHardwareKey(unsigned int hardwareKeycode);

// What the key types on a US layout, as XKB names the keysym: "1", "F5", "Return", "KP_1";
// empty for an unknown code.
std::string KeysymNameOf(UInt32 keyCode);
// The modifiers present among controlKey, optionKey, shiftKey and cmdKey (in that order), each
// named by its place in the names, joined by the separator: a desktop's shortcut syntax.
std::string ModifierNames(UInt32 modifiers, const std::array<const char*, 4>& names, const char* separator);

// The key with the modifiers (controlKey, optionKey, shiftKey, cmdKey) in the shortcut syntax
// of the desktop's shortcuts service: "CTRL+ALT+2", "LOGO+SHIFT+F5"; empty for an unknown code.
std::string TriggerOf(UInt32 keyCode, UInt32 modifiers);

}  // namespace platform::keyboard

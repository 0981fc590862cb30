// The names a person gives the keys of the US keyboard and their modifiers, as typed in a
// front end: "2", "f5", "esc", "ctrl+option+2", "shift+a"; and the names every front end shows,
// which are the settings dialog's: "Ctrl+Alt+Enter", "Ctrl+Alt+Backspace", "Ctrl+Alt+Escape".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/MacTypes.h"

namespace platform::user {

struct KeyPress {
  UInt32 keyCode;    // the virtual key code
  UInt32 modifiers;  // controlKey, optionKey, shiftKey, cmdKey
  bool operator==(const KeyPress&) const = default;
};

// The key code of a key name, any case: the name the key is shown by ("Enter", "Backspace",
// "Escape", "Down Arrow", "1 (Numeric Pad)"), or letters, digits, punctuation, F1 to F15,
// return, tab, space, delete, esc, the arrows (left, right, up, down), home, end, pageup,
// pagedown, forwarddelete, help, clear, and the keypad's keys as keypad0 to keypad9, keypad.,
// keypad*, keypad+, keypad-, keypad/, keypad=, keypadenter.
std::optional<UInt32> KeyCodeNamed(std::string_view name);
// The name of a key code; empty for a code that names no key.
std::string NameOfKey(UInt32 keyCode);
// The name the settings dialog's hot key field shows for the key pressed alone there: "Enter",
// "Escape", "F5", "2", "a"; "Key 52" for a code it has no name or character for.
std::string ShownNameOfKey(UInt32 keyCode);
// Every key name, in the order of the key codes.
std::vector<std::string> KeyNames();

// Modifiers and a key joined by "+": ctrl or control, option, opt or alt, shift, cmd or
// command, then the key's name, any case. None for an unknown name or no key.
std::optional<KeyPress> KeyPressNamed(std::string_view text);
// "Control+Option+2", with the modifiers named as the language tables read them ("Ctrl+Alt+2")
// and the key as the settings dialog names it.
std::string NameOfKeyPress(const KeyPress& press);

}  // namespace platform::user

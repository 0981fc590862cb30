// The platform's virtual key codes on an X keyboard, for the key grabs. Each code stands for the
// key at its place on a US keyboard (frontends/keyboard/KeyTable.h); the X keyboard's key for it
// is the key that types the same keysym there, or, for keys a layout often gives other keysyms
// (F13 and up), the key at the same place by its XKB name.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "system/MacTypes.h"

namespace platform::x11 {

class Keyboard {
 public:
  explicit Keyboard(Display* display);  // reads the display's keyboard
  void Reload();                        // after the keyboard's mapping changed

  // The X keycode of a virtual key code, 0 when this keyboard has no such key.
  KeyCode XKeycodeOf(UInt32 keyCode) const;
  // The virtual key code of an X keycode, none for a key the table does not know.
  std::optional<UInt32> KeyCodeOf(unsigned int xKeycode) const;

  // The X modifier mask of modifier bits (controlKey, optionKey, shiftKey, cmdKey, alphaLock)
  // and back; Option is the modifier that holds Alt, Command the one that holds Super.
  unsigned int MaskOf(UInt32 modifiers) const;
  UInt32 ModifiersOf(unsigned int state) const;
  // The modifier that holds Num Lock, 0 when none does.
  unsigned int NumLockMask() const { return numLockMask; }

  // What the X server itself does with a key at one level (switch the virtual terminal, end
  // the server, ...), which keeps the press from every client.
  struct ServerAction {
    KeyCode keycode;
    int level;
    XkbAction action;
  };
  // Takes the server's own actions off the levels the key reaches with the masks, so that
  // their presses reach clients; what was taken, to give back.
  std::vector<ServerAction> TakeServerActions(KeyCode keycode, const std::vector<unsigned int>& masks) const;
  void GiveBack(const std::vector<ServerAction>& actions) const;

 private:
  // Each modifier bit with its X mask.
  std::array<std::pair<UInt32, unsigned int>, 5> ModifierMasks() const;

  Display* display;
  std::array<KeyCode, 128> xKeycodes{};
  unsigned int altMask = Mod1Mask, superMask = Mod4Mask, numLockMask = 0;
};

}  // namespace platform::x11

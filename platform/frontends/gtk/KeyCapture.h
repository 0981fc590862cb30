// A key pressed in a GTK window as the platform's raw key press, on any GDK backend: the
// virtual key code of its hardware key code (the kernel's code, not the X server's mapping),
// the modifiers held and the character the keyboard's layout gives it.
#pragma once

#include <gdk/gdk.h>

#include <optional>

#include "system/MacTypes.h"

namespace platform::gtk {

struct CapturedKey {
  UInt32 keyCode;
  UInt32 modifiers;  // controlKey, optionKey, shiftKey, cmdKey, alphaLock
  std::optional<char> character;  // an ASCII character, none for others
};

// None for a key without a virtual key code (a modifier alone, a media key).
std::optional<CapturedKey> CaptureKey(const GdkEventKey& event);

}  // namespace platform::gtk

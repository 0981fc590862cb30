#include "frontends/gtk/KeyCapture.h"

#include <array>
#include <utility>

#include "carbon/Events.h"
#include "frontends/keyboard/KeyTable.h"

namespace platform::gtk {
namespace {

// Alt is Mod1 on both backends; Super is GDK's own Super on Wayland and Mod4 on X11.
constexpr std::array<std::pair<unsigned int, UInt32>, 6> kModifiers{{
    {GDK_CONTROL_MASK, controlKey},
    {GDK_MOD1_MASK, optionKey},
    {GDK_SHIFT_MASK, shiftKey},
    {GDK_SUPER_MASK, cmdKey},
    {GDK_MOD4_MASK, cmdKey},
    {GDK_LOCK_MASK, alphaLock},
}};

}  // namespace

std::optional<CapturedKey> CaptureKey(const GdkEventKey& event) {
  const std::optional<UInt32> keyCode = keyboard::KeyCodeOfHardwareKey(event.hardware_keycode);
  if (!keyCode) return std::nullopt;
  UInt32 modifiers = 0;
  for (const auto& [mask, modifier] : kModifiers)
    if (event.state & mask) modifiers |= modifier;
  const gunichar typed = gdk_keyval_to_unicode(event.keyval);
  std::optional<char> character;
  if (typed > 0 && typed < 0x80) character = static_cast<char>(typed);
  return CapturedKey{*keyCode, modifiers, character};
}

}  // namespace platform::gtk

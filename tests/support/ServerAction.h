// What the X server itself does for Control+Alt plus a key (Control+Alt+F5 switches to the
// fifth virtual terminal): the type of the XKB action on that level of the key.
#pragma once

#include <X11/XKBlib.h>

#include <memory>

inline int ServerActionOfControlAlt(Display* display, KeySym keysym) {
  std::unique_ptr<XkbDescRec, void (*)(XkbDescPtr)> keyboard(
      XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask, XkbUseCoreKbd),
      [](XkbDescPtr described) { XkbFreeKeyboard(described, 0, True); });
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  const XkbKeyTypeRec* type = XkbKeyKeyType(keyboard.get(), keycode, 0);
  int level = 0;
  for (int i = 0; i < type->map_count; ++i)
    if (type->map[i].active && type->map[i].mods.mask == ((ControlMask | Mod1Mask) & type->mods.mask))
      level = type->map[i].level;
  const XkbAction* action = XkbKeyActionEntry(keyboard.get(), keycode, level, 0);
  return action ? action->type : XkbSA_NoAction;
}

/*
 * Translates between virtual key codes and modifier bits and those of the X keyboard, and lifts
 * the X server's own actions off a key for as long as a grab needs it. Reload builds the key array
 * and the modifier masks from the server's current mapping, and the translations read only these
 * until the next Reload. TakeServerActions and GiveBack form a pair: each fetches a fresh
 * description, edits the key's actions in it and sends back that key alone.
 */
#include "frontends/gtk/X11Keyboard.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstring>
#include <memory>

#include "carbon/Events.h"
#include "frontends/keyboard/KeyTable.h"

namespace platform::x11 {
namespace {

// The X keycode of the key with this XKB name, 0 when the keyboard has none.
KeyCode KeycodeNamed(XkbDescPtr keyboard, const char* name) {
  // XKB names fill a fixed four bytes and need not end in a null, hence the bounded comparison
  // below.
  if (!keyboard || !keyboard->names || !keyboard->names->keys) return 0;
  for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code; ++keycode)
    if (std::strncmp(keyboard->names->keys[keycode].name, name, XkbKeyNameLength) == 0)
      return static_cast<KeyCode>(keycode);
  return 0;
}

// The modifier bit (Mod1Mask ... Mod5Mask) that holds a key typing the keysym, 0 for none.
unsigned int ModifierHolding(Display* display, const XModifierKeymap* map, KeySym keysym) {
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (keycode == 0) return 0;
  // The map holds one row of max_keypermod keycodes per modifier, and the row number is the bit
  // number: Num Lock found in row 4 gives 1 << 4 = 16, which is Mod2Mask.
  for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier)
    for (int i = 0; i < map->max_keypermod; ++i)
      if (map->modifiermap[modifier * map->max_keypermod + i] == keycode) return 1u << modifier;
  return 0;
}

using KeyboardDescription = std::unique_ptr<XkbDescRec, void (*)(XkbDescPtr)>;

KeyboardDescription Describe(Display* display, unsigned int parts) {
  return KeyboardDescription(XkbGetMap(display, parts, XkbUseCoreKbd),
                             [](XkbDescPtr described) { XkbFreeKeyboard(described, 0, True); });
}

// The shift level of the key's type that the modifiers select, level 0 when no entry does.
int LevelOf(const XkbKeyTypeRec* type, unsigned int mask) {
  // Modifiers the type does not read are dropped before comparing. For a type reading Shift,
  // Control and Mod1 (mask 13), Control+Mod1 with Caps Lock is 14, and 14 & 13 = 12 selects the
  // same entry as without Caps Lock.
  const unsigned int relevant = mask & type->mods.mask;
  for (int i = 0; i < type->map_count; ++i)
    if (type->map[i].active && type->map[i].mods.mask == relevant) return type->map[i].level;
  return 0;
}

bool IsServerAction(const XkbAction& action) {
  return action.type == XkbSA_SwitchScreen || action.type == XkbSA_Terminate ||
         action.type == XkbSA_XFree86Private;
}

// Finding a level takes the key types and the key's symbol map; the actions are the part that gets
// changed.
constexpr unsigned int kActionParts = XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask;

void SendActionsOf(Display* display, XkbDescPtr keyboard, KeyCode keycode) {
  XkbMapChangesRec changes{};
  changes.changed = XkbKeyActionsMask;
  changes.first_key_act = keycode;
  changes.num_key_acts = 1;
  XkbChangeMap(display, keyboard, &changes);
  XSync(display, False);  // in force before anyone presses the key
}

}  // namespace

Keyboard::Keyboard(Display* display) : display(display) { Reload(); }

void Keyboard::Reload() {
  KeyboardDescription keyboard = Describe(display, 0);
  if (keyboard) XkbGetNames(display, XkbKeyNamesMask, keyboard.get());
  // Cleared first, so codes without a row in the table read as 0, the mark for no key.
  xKeycodes.fill(0);
  for (const keyboard::KeyPlace& key : keyboard::KeyPlaces()) {
    KeyCode keycode = XKeysymToKeycode(display, key.keysym);
    // The keysym decides wherever the layout has it; the name is tried only for rows that carry
    // one.
    if (keycode == 0 && key.xkbName) keycode = KeycodeNamed(keyboard.get(), key.xkbName);
    xKeycodes[key.keyCode] = keycode;
  }

  std::unique_ptr<XModifierKeymap, int (*)(XModifierKeymap*)> map(XGetModifierMapping(display), XFreeModifiermap);
  if (!map) return;
  // Alt and Super keep their last mask (Mod1 and Mod4 at the start) when no modifier holds them,
  // while Num Lock falls to 0, which makes the grabs leave out its variants.
  if (unsigned int mask = ModifierHolding(display, map.get(), XK_Alt_L)) altMask = mask;
  if (unsigned int mask = ModifierHolding(display, map.get(), XK_Super_L)) superMask = mask;
  numLockMask = ModifierHolding(display, map.get(), XK_Num_Lock);
}

KeyCode Keyboard::XKeycodeOf(UInt32 keyCode) const { return keyCode < xKeycodes.size() ? xKeycodes[keyCode] : 0; }

std::optional<UInt32> Keyboard::KeyCodeOf(unsigned int xKeycode) const {
  // 0 stands for a key this keyboard lacks, so searching for it would wrongly match the first such
  // row.
  if (xKeycode == 0) return std::nullopt;
  for (const keyboard::KeyPlace& key : keyboard::KeyPlaces())
    if (xKeycodes[key.keyCode] == xKeycode) return key.keyCode;
  return std::nullopt;
}

std::array<std::pair<UInt32, unsigned int>, 5> Keyboard::ModifierMasks() const {
  return {{{controlKey, ControlMask}, {optionKey, altMask}, {shiftKey, ShiftMask}, {cmdKey, superMask},
           {alphaLock, LockMask}}};
}

unsigned int Keyboard::MaskOf(UInt32 modifiers) const {
  unsigned int mask = 0;
  for (auto [modifier, xMask] : ModifierMasks())
    if (modifiers & modifier) mask |= xMask;
  return mask;
}

UInt32 Keyboard::ModifiersOf(unsigned int state) const {
  UInt32 modifiers = 0;
  // State bits outside the five pairs, such as Num Lock or a mouse button, are dropped; Caps Lock
  // comes back as alphaLock.
  for (auto [modifier, xMask] : ModifierMasks())
    if (state & xMask) modifiers |= modifier;
  return modifiers;
}

std::vector<Keyboard::ServerAction> Keyboard::TakeServerActions(KeyCode keycode,
                                                                const std::vector<unsigned int>& masks) const {
  std::vector<ServerAction> taken;
  KeyboardDescription keyboard = Describe(display, kActionParts);
  if (!keyboard || !XkbKeyHasActions(keyboard.get(), keycode)) return taken;
  const XkbKeyTypeRec* type = XkbKeyKeyType(keyboard.get(), keycode, 0);
  for (unsigned int mask : masks) {
    const int level = LevelOf(type, mask);
    XkbAction* action = XkbKeyActionEntry(keyboard.get(), keycode, level, 0);
    if (!action || !IsServerAction(*action)) continue;
    // Saved before it is overwritten. Lock variants often select the same level; the second then
    // finds no server action and is skipped, so each level is recorded once with its real action.
    taken.push_back({keycode, level, *action});
    *action = XkbAction{};
    action->type = XkbSA_NoAction;
  }
  if (!taken.empty()) SendActionsOf(display, keyboard.get(), keycode);
  return taken;
}

void Keyboard::GiveBack(const std::vector<ServerAction>& actions) const {
  if (actions.empty()) return;
  // Read anew rather than kept from the taking, so that other changes made to the key since then
  // survive.
  KeyboardDescription keyboard = Describe(display, kActionParts);
  if (!keyboard) return;
  for (const ServerAction& taken : actions) {
    if (!XkbKeyHasActions(keyboard.get(), taken.keycode)) continue;
    if (XkbAction* action = XkbKeyActionEntry(keyboard.get(), taken.keycode, taken.level, 0)) *action = taken.action;
  }
  for (const ServerAction& taken : actions) SendActionsOf(display, keyboard.get(), taken.keycode);
}

}  // namespace platform::x11

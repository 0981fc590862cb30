#include "frontends/gtk/X11Keyboard.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstring>
#include <memory>

#include "carbon/Events.h"

namespace platform::x11 {
namespace {

struct KeyPlace {
  UInt32 keyCode;
  KeySym keysym;         // what the key types on a US layout, unshifted
  const char* xkbName;   // the key's XKB name, for keys found by their place; null otherwise
};

constexpr KeyPlace kKeys[] = {
    {0, XK_a, nullptr},          {1, XK_s, nullptr},
    {2, XK_d, nullptr},          {3, XK_f, nullptr},
    {4, XK_h, nullptr},          {5, XK_g, nullptr},
    {6, XK_z, nullptr},          {7, XK_x, nullptr},
    {8, XK_c, nullptr},          {9, XK_v, nullptr},
    {11, XK_b, nullptr},         {12, XK_q, nullptr},
    {13, XK_w, nullptr},         {14, XK_e, nullptr},
    {15, XK_r, nullptr},         {16, XK_y, nullptr},
    {17, XK_t, nullptr},         {18, XK_1, nullptr},
    {19, XK_2, nullptr},         {20, XK_3, nullptr},
    {21, XK_4, nullptr},         {22, XK_6, nullptr},
    {23, XK_5, nullptr},         {24, XK_equal, nullptr},
    {25, XK_9, nullptr},         {26, XK_7, nullptr},
    {27, XK_minus, nullptr},     {28, XK_8, nullptr},
    {29, XK_0, nullptr},         {30, XK_bracketright, nullptr},
    {31, XK_o, nullptr},         {32, XK_u, nullptr},
    {33, XK_bracketleft, nullptr}, {34, XK_i, nullptr},
    {35, XK_p, nullptr},         {36, XK_Return, nullptr},
    {37, XK_l, nullptr},         {38, XK_j, nullptr},
    {39, XK_apostrophe, nullptr}, {40, XK_k, nullptr},
    {41, XK_semicolon, nullptr}, {42, XK_backslash, nullptr},
    {43, XK_comma, nullptr},     {44, XK_slash, nullptr},
    {45, XK_n, nullptr},         {46, XK_m, nullptr},
    {47, XK_period, nullptr},    {48, XK_Tab, nullptr},
    {49, XK_space, nullptr},     {50, XK_grave, nullptr},
    {51, XK_BackSpace, nullptr}, {53, XK_Escape, nullptr},
    {57, XK_Caps_Lock, nullptr}, {64, XK_F17, "FK17"},
    {65, XK_KP_Decimal, nullptr}, {67, XK_KP_Multiply, nullptr},
    {69, XK_KP_Add, nullptr},    {71, XK_Num_Lock, nullptr},  // the keypad's Clear
    {75, XK_KP_Divide, nullptr}, {76, XK_KP_Enter, nullptr},
    {78, XK_KP_Subtract, nullptr}, {79, XK_F18, "FK18"},
    {80, XK_F19, "FK19"},        {81, XK_KP_Equal, nullptr},
    {82, XK_KP_0, nullptr},      {83, XK_KP_1, nullptr},
    {84, XK_KP_2, nullptr},      {85, XK_KP_3, nullptr},
    {86, XK_KP_4, nullptr},      {87, XK_KP_5, nullptr},
    {88, XK_KP_6, nullptr},      {89, XK_KP_7, nullptr},
    {90, XK_F20, "FK20"},        {91, XK_KP_8, nullptr},
    {92, XK_KP_9, nullptr},      {96, XK_F5, nullptr},
    {97, XK_F6, nullptr},        {98, XK_F7, nullptr},
    {99, XK_F3, nullptr},        {100, XK_F8, nullptr},
    {101, XK_F9, nullptr},       {103, XK_F11, nullptr},
    {105, XK_F13, "FK13"},       {106, XK_F16, "FK16"},
    {107, XK_F14, "FK14"},       {109, XK_F10, nullptr},
    {111, XK_F12, nullptr},      {113, XK_F15, "FK15"},
    {114, XK_Insert, nullptr},  // Help sits where PC keyboards have Insert
    {115, XK_Home, nullptr},     {116, XK_Prior, nullptr},
    {117, XK_Delete, nullptr},   {118, XK_F4, nullptr},
    {119, XK_End, nullptr},      {120, XK_F2, nullptr},
    {121, XK_Next, nullptr},     {122, XK_F1, nullptr},
    {123, XK_Left, nullptr},     {124, XK_Right, nullptr},
    {125, XK_Down, nullptr},     {126, XK_Up, nullptr},
};

// The X keycode of the key with this XKB name, 0 when the keyboard has none.
KeyCode KeycodeNamed(XkbDescPtr keyboard, const char* name) {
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
  const unsigned int relevant = mask & type->mods.mask;
  for (int i = 0; i < type->map_count; ++i)
    if (type->map[i].active && type->map[i].mods.mask == relevant) return type->map[i].level;
  return 0;
}

bool IsServerAction(const XkbAction& action) {
  return action.type == XkbSA_SwitchScreen || action.type == XkbSA_Terminate ||
         action.type == XkbSA_XFree86Private;
}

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

std::vector<UInt32> KnownKeyCodes() {
  std::vector<UInt32> codes;
  for (const KeyPlace& key : kKeys) codes.push_back(key.keyCode);
  return codes;
}

Keyboard::Keyboard(Display* display) : display(display) { Reload(); }

void Keyboard::Reload() {
  KeyboardDescription keyboard = Describe(display, 0);
  if (keyboard) XkbGetNames(display, XkbKeyNamesMask, keyboard.get());
  xKeycodes.fill(0);
  for (const KeyPlace& key : kKeys) {
    KeyCode keycode = XKeysymToKeycode(display, key.keysym);
    if (keycode == 0 && key.xkbName) keycode = KeycodeNamed(keyboard.get(), key.xkbName);
    xKeycodes[key.keyCode] = keycode;
  }

  std::unique_ptr<XModifierKeymap, int (*)(XModifierKeymap*)> map(XGetModifierMapping(display), XFreeModifiermap);
  if (!map) return;
  if (unsigned int mask = ModifierHolding(display, map.get(), XK_Alt_L)) altMask = mask;
  if (unsigned int mask = ModifierHolding(display, map.get(), XK_Super_L)) superMask = mask;
  numLockMask = ModifierHolding(display, map.get(), XK_Num_Lock);
}

KeyCode Keyboard::XKeycodeOf(UInt32 keyCode) const { return keyCode < xKeycodes.size() ? xKeycodes[keyCode] : 0; }

std::optional<UInt32> Keyboard::KeyCodeOf(unsigned int xKeycode) const {
  if (xKeycode == 0) return std::nullopt;
  for (const KeyPlace& key : kKeys)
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
    taken.push_back({keycode, level, *action});
    *action = XkbAction{};
    action->type = XkbSA_NoAction;
  }
  if (!taken.empty()) SendActionsOf(display, keyboard.get(), keycode);
  return taken;
}

void Keyboard::GiveBack(const std::vector<ServerAction>& actions) const {
  if (actions.empty()) return;
  KeyboardDescription keyboard = Describe(display, kActionParts);
  if (!keyboard) return;
  for (const ServerAction& taken : actions) {
    if (!XkbKeyHasActions(keyboard.get(), taken.keycode)) continue;
    if (XkbAction* action = XkbKeyActionEntry(keyboard.get(), taken.keycode, taken.level, 0)) *action = taken.action;
  }
  for (const ServerAction& taken : actions) SendActionsOf(display, keyboard.get(), taken.keycode);
}

}  // namespace platform::x11

/*
 * Translates virtual key codes to and from what a Linux desktop uses for the same physical keys,
 * all read from one constant table. PlaceOf is the search by key code that KeysymNameOf builds on,
 * while KeyCodeOfHardwareKey scans the same rows the other way, from the number an input event
 * carries. TriggerOf puts the modifier names from ModifierNames in front of a key's name to make
 * one shortcut text. The table is fixed at compile time, so the functions need no set-up and no
 * order of calls.
 */
#include "frontends/keyboard/KeyTable.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <array>

#include "carbon/Events.h"

namespace platform::keyboard {
namespace {

// The hardware key codes of X and GDK are the kernel's codes moved past the 8 reserved ones.
constexpr unsigned int kHardwareKeycodeOffset = 8;

// Rows must stay in ascending order of key code, because KeyPlaces and KnownKeyCodes hand them out
// as they stand and promise that order. Neighbouring codes need not be neighbouring keys: 22 is
// the 6 and 23 is the 5. A code without a row, such as 10 or 52, is unknown to every lookup below.
// Only the rows of F13 to F20 carry an XKB name.
constexpr KeyPlace kKeys[] = {
    {0, KEY_A, XKB_KEY_a, nullptr},
    {1, KEY_S, XKB_KEY_s, nullptr},
    {2, KEY_D, XKB_KEY_d, nullptr},
    {3, KEY_F, XKB_KEY_f, nullptr},
    {4, KEY_H, XKB_KEY_h, nullptr},
    {5, KEY_G, XKB_KEY_g, nullptr},
    {6, KEY_Z, XKB_KEY_z, nullptr},
    {7, KEY_X, XKB_KEY_x, nullptr},
    {8, KEY_C, XKB_KEY_c, nullptr},
    {9, KEY_V, XKB_KEY_v, nullptr},
    {11, KEY_B, XKB_KEY_b, nullptr},
    {12, KEY_Q, XKB_KEY_q, nullptr},
    {13, KEY_W, XKB_KEY_w, nullptr},
    {14, KEY_E, XKB_KEY_e, nullptr},
    {15, KEY_R, XKB_KEY_r, nullptr},
    {16, KEY_Y, XKB_KEY_y, nullptr},
    {17, KEY_T, XKB_KEY_t, nullptr},
    {18, KEY_1, XKB_KEY_1, nullptr},
    {19, KEY_2, XKB_KEY_2, nullptr},
    {20, KEY_3, XKB_KEY_3, nullptr},
    {21, KEY_4, XKB_KEY_4, nullptr},
    {22, KEY_6, XKB_KEY_6, nullptr},
    {23, KEY_5, XKB_KEY_5, nullptr},
    {24, KEY_EQUAL, XKB_KEY_equal, nullptr},
    {25, KEY_9, XKB_KEY_9, nullptr},
    {26, KEY_7, XKB_KEY_7, nullptr},
    {27, KEY_MINUS, XKB_KEY_minus, nullptr},
    {28, KEY_8, XKB_KEY_8, nullptr},
    {29, KEY_0, XKB_KEY_0, nullptr},
    {30, KEY_RIGHTBRACE, XKB_KEY_bracketright, nullptr},
    {31, KEY_O, XKB_KEY_o, nullptr},
    {32, KEY_U, XKB_KEY_u, nullptr},
    {33, KEY_LEFTBRACE, XKB_KEY_bracketleft, nullptr},
    {34, KEY_I, XKB_KEY_i, nullptr},
    {35, KEY_P, XKB_KEY_p, nullptr},
    {36, KEY_ENTER, XKB_KEY_Return, nullptr},
    {37, KEY_L, XKB_KEY_l, nullptr},
    {38, KEY_J, XKB_KEY_j, nullptr},
    {39, KEY_APOSTROPHE, XKB_KEY_apostrophe, nullptr},
    {40, KEY_K, XKB_KEY_k, nullptr},
    {41, KEY_SEMICOLON, XKB_KEY_semicolon, nullptr},
    {42, KEY_BACKSLASH, XKB_KEY_backslash, nullptr},
    {43, KEY_COMMA, XKB_KEY_comma, nullptr},
    {44, KEY_SLASH, XKB_KEY_slash, nullptr},
    {45, KEY_N, XKB_KEY_n, nullptr},
    {46, KEY_M, XKB_KEY_m, nullptr},
    {47, KEY_DOT, XKB_KEY_period, nullptr},
    {48, KEY_TAB, XKB_KEY_Tab, nullptr},
    {49, KEY_SPACE, XKB_KEY_space, nullptr},
    {50, KEY_GRAVE, XKB_KEY_grave, nullptr},
    {51, KEY_BACKSPACE, XKB_KEY_BackSpace, nullptr},
    {53, KEY_ESC, XKB_KEY_Escape, nullptr},
    {57, KEY_CAPSLOCK, XKB_KEY_Caps_Lock, nullptr},
    {64, KEY_F17, XKB_KEY_F17, "FK17"},
    {65, KEY_KPDOT, XKB_KEY_KP_Decimal, nullptr},
    {67, KEY_KPASTERISK, XKB_KEY_KP_Multiply, nullptr},
    {69, KEY_KPPLUS, XKB_KEY_KP_Add, nullptr},
    {71, KEY_NUMLOCK, XKB_KEY_Num_Lock, nullptr},  // the keypad's Clear
    {75, KEY_KPSLASH, XKB_KEY_KP_Divide, nullptr},
    {76, KEY_KPENTER, XKB_KEY_KP_Enter, nullptr},
    {78, KEY_KPMINUS, XKB_KEY_KP_Subtract, nullptr},
    {79, KEY_F18, XKB_KEY_F18, "FK18"},
    {80, KEY_F19, XKB_KEY_F19, "FK19"},
    {81, KEY_KPEQUAL, XKB_KEY_KP_Equal, nullptr},
    {82, KEY_KP0, XKB_KEY_KP_0, nullptr},
    {83, KEY_KP1, XKB_KEY_KP_1, nullptr},
    {84, KEY_KP2, XKB_KEY_KP_2, nullptr},
    {85, KEY_KP3, XKB_KEY_KP_3, nullptr},
    {86, KEY_KP4, XKB_KEY_KP_4, nullptr},
    {87, KEY_KP5, XKB_KEY_KP_5, nullptr},
    {88, KEY_KP6, XKB_KEY_KP_6, nullptr},
    {89, KEY_KP7, XKB_KEY_KP_7, nullptr},
    {90, KEY_F20, XKB_KEY_F20, "FK20"},
    {91, KEY_KP8, XKB_KEY_KP_8, nullptr},
    {92, KEY_KP9, XKB_KEY_KP_9, nullptr},
    {96, KEY_F5, XKB_KEY_F5, nullptr},
    {97, KEY_F6, XKB_KEY_F6, nullptr},
    {98, KEY_F7, XKB_KEY_F7, nullptr},
    {99, KEY_F3, XKB_KEY_F3, nullptr},
    {100, KEY_F8, XKB_KEY_F8, nullptr},
    {101, KEY_F9, XKB_KEY_F9, nullptr},
    {103, KEY_F11, XKB_KEY_F11, nullptr},
    {105, KEY_F13, XKB_KEY_F13, "FK13"},
    {106, KEY_F16, XKB_KEY_F16, "FK16"},
    {107, KEY_F14, XKB_KEY_F14, "FK14"},
    {109, KEY_F10, XKB_KEY_F10, nullptr},
    {111, KEY_F12, XKB_KEY_F12, nullptr},
    {113, KEY_F15, XKB_KEY_F15, "FK15"},
    {114, KEY_INSERT, XKB_KEY_Insert, nullptr},  // Help sits where PC keyboards have Insert
    {115, KEY_HOME, XKB_KEY_Home, nullptr},
    {116, KEY_PAGEUP, XKB_KEY_Prior, nullptr},
    {117, KEY_DELETE, XKB_KEY_Delete, nullptr},
    {118, KEY_F4, XKB_KEY_F4, nullptr},
    {119, KEY_END, XKB_KEY_End, nullptr},
    {120, KEY_F2, XKB_KEY_F2, nullptr},
    {121, KEY_PAGEDOWN, XKB_KEY_Next, nullptr},
    {122, KEY_F1, XKB_KEY_F1, nullptr},
    {123, KEY_LEFT, XKB_KEY_Left, nullptr},
    {124, KEY_RIGHT, XKB_KEY_Right, nullptr},
    {125, KEY_DOWN, XKB_KEY_Down, nullptr},
    {126, KEY_UP, XKB_KEY_Up, nullptr},
};

// The order shortcut syntaxes name the modifiers in.
constexpr std::array<UInt32, 4> kModifierOrder{controlKey, optionKey, shiftKey, cmdKey};

}  // namespace

// The span views static storage, so it stays valid for the life of the process.
std::span<const KeyPlace> KeyPlaces() { return kKeys; }

std::vector<UInt32> KnownKeyCodes() {
  std::vector<UInt32> codes;
  for (const KeyPlace& key : kKeys) codes.push_back(key.keyCode);
  return codes;
}

// The result points into the static table: it never dangles and must not be freed, but it has to
// be tested for null before use.
const KeyPlace* PlaceOf(UInt32 keyCode) {
  const auto found = std::find_if(std::begin(kKeys), std::end(kKeys),
                                  [&](const KeyPlace& key) { return key.keyCode == keyCode; });
  return found == std::end(kKeys) ? nullptr : found;
}

// The offset is added to the table's side, not taken from the argument, so a hardware code below 8
// cannot wrap around and simply matches nothing. For example, KEY_1 is 2 for the kernel, so
// hardware code 10 matches its row and gives key code 18.
std::optional<UInt32> KeyCodeOfHardwareKey(unsigned int hardwareKeycode) {
  for (const KeyPlace& key : kKeys)
    if (key.evdevCode + kHardwareKeycodeOffset == hardwareKeycode) return key.keyCode;
  return std::nullopt;
}

std::string KeysymNameOf(UInt32 keyCode) {
  const KeyPlace* place = PlaceOf(keyCode);
  char name[64];
  // The null test comes first because the keysym is read through the place. A negative result
  // means that xkbcommon has no name for the keysym, and the buffer is then not used.
  if (!place || xkb_keysym_get_name(place->keysym, name, sizeof name) < 0) return {};
  return name;
}

// The names are matched to the modifiers by position alone, so a caller must give them for
// control, option, shift and command in that order. Bits outside these four are ignored, and no
// modifiers give an empty string.
std::string ModifierNames(UInt32 modifiers, const std::array<const char*, 4>& names, const char* separator) {
  std::string named;
  // The separator goes in only once something is named, so none leads the text: control and shift
  // with "+" give "CTRL", then "CTRL+SHIFT".
  for (size_t each = 0; each < kModifierOrder.size(); ++each)
    if (modifiers & kModifierOrder[each]) named += (named.empty() ? "" : separator) + std::string(names[each]);
  return named;
}

// The key keeps its unshifted name whatever the modifiers are: code 18 with shiftKey gives
// "SHIFT+1". Without modifiers the key's name stands alone, with no "+" before it.
std::string TriggerOf(UInt32 keyCode, UInt32 modifiers) {
  const std::string key = KeysymNameOf(keyCode);
  // Modifiers without a key are no shortcut, so an unknown code gives nothing at all;
  // BindShortcuts relies on this to leave out the preferred trigger.
  if (key.empty()) return {};
  const std::string named = ModifierNames(modifiers, {"CTRL", "ALT", "SHIFT", "LOGO"}, "+");
  return named.empty() ? key : named + "+" + key;
}

}  // namespace platform::keyboard

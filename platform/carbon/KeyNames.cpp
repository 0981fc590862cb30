/*
 * Turns key presses into text and text into key presses with two constant tables, one of typed
 * names and one of shown names. A text such as "ctrl+option+2" is split at its plus signs, each
 * modifier becomes a bit, and what remains is looked up as a key. In the other direction the
 * modifier bits are named in a fixed order, followed by the key's shown name. A key can be typed
 * only if its code is in the table of typed names, even when the other table names it.
 */
#include "carbon/KeyNames.h"

#include <algorithm>
#include <cctype>

#include "carbon/Events.h"
#include "carbon/UserSide.h"
#include "corefoundation/CFBundle.h"

namespace platform::user {
namespace {

struct NamedKey {
  UInt32 keyCode;
  const char* name;
};

// Names here must be lower case, since KeyCodeNamed lowers only the text it is given before
// comparing. The rows stand in ascending key code, the order in which KeyNames hands them out.
constexpr NamedKey kKeys[] = {
    {0, "a"},        {1, "s"},
    {2, "d"},        {3, "f"},
    {4, "h"},        {5, "g"},
    {6, "z"},        {7, "x"},
    {8, "c"},        {9, "v"},
    {11, "b"},       {12, "q"},
    {13, "w"},       {14, "e"},
    {15, "r"},       {16, "y"},
    {17, "t"},       {18, "1"},
    {19, "2"},       {20, "3"},
    {21, "4"},       {22, "6"},
    {23, "5"},       {24, "="},
    {25, "9"},       {26, "7"},
    {27, "-"},       {28, "8"},
    {29, "0"},       {30, "]"},
    {31, "o"},       {32, "u"},
    {33, "["},       {34, "i"},
    {35, "p"},       {36, "return"},
    {37, "l"},       {38, "j"},
    {39, "'"},       {40, "k"},
    {41, ";"},       {42, "\\"},
    {43, ","},       {44, "/"},
    {45, "n"},       {46, "m"},
    {47, "."},       {48, "tab"},
    {49, "space"},   {50, "`"},
    {51, "delete"},  {53, "esc"},
    {65, "keypad."}, {67, "keypad*"},
    {69, "keypad+"}, {71, "clear"},
    {75, "keypad/"}, {76, "keypadenter"},
    {78, "keypad-"}, {81, "keypad="},
    {82, "keypad0"}, {83, "keypad1"},
    {84, "keypad2"}, {85, "keypad3"},
    {86, "keypad4"}, {87, "keypad5"},
    {88, "keypad6"}, {89, "keypad7"},
    {91, "keypad8"}, {92, "keypad9"},
    {96, "f5"},      {97, "f6"},
    {98, "f7"},      {99, "f3"},
    {100, "f8"},     {101, "f9"},
    {103, "f11"},    {105, "f13"},
    {107, "f14"},    {109, "f10"},
    {111, "f12"},    {113, "f15"},
    {114, "help"},   {115, "home"},
    {116, "pageup"}, {117, "forwarddelete"},
    {118, "f4"},     {119, "end"},
    {120, "f2"},     {121, "pagedown"},
    {122, "f1"},     {123, "left"},
    {124, "right"},  {125, "down"},
    {126, "up"},
};

// The names the settings dialog's hot key fields give the keys that type no character, or
// one it names otherwise: every key is named as the person sees it named there.
constexpr NamedKey kShownNames[] = {
    {51, "Backspace"},           {36, "Enter"},
    {48, "Tab"},                 {57, "Caps Lock"},
    {49, "Space"},               {83, "1 (Numeric Pad)"},
    {84, "2 (Numeric Pad)"},     {85, "3 (Numeric Pad)"},
    {86, "4 (Numeric Pad)"},     {87, "5 (Numeric Pad)"},
    {88, "6 (Numeric Pad)"},     {89, "7 (Numeric Pad)"},
    {91, "8 (Numeric Pad)"},     {92, "9 (Numeric Pad)"},
    {82, "0 (Numeric Pad)"},     {65, ". (Numeric Pad)"},
    {81, "=(Numeric Pad)"},      {75, "/ (Numeric Pad)"},
    {67, "* (Numeric Pad)"},     {78, "- (Numeric Pad)"},
    {69, "+ (Numeric Pad)"},     {71, "Clear (Numeric Pad)"},
    {76, "Enter (Numeric Pad)"}, {125, "Down Arrow"},
    {126, "Up Arrow"},           {124, "Right Arrow"},
    {123, "Left Arrow"},         {116, "Page Up"},
    {121, "Page Down"},          {115, "Home"},
    {119, "End"},                {114, "Help"},
    {117, "Suppress"},           {122, "F1"},
    {120, "F2"},                 {99, "F3"},
    {118, "F4"},                 {96, "F5"},
    {97, "F6"},                  {98, "F7"},
    {100, "F8"},                 {101, "F9"},
    {109, "F10"},                {103, "F11"},
    {111, "F12"},                {105, "F13"},
    {107, "F14"},                {113, "F15"},
    {53, "Escape"},              {55, "Command"},
    {56, "Shift"},               {58, "Option"},
    {59, "Control"},             {60, "Right Shift"},
    {61, "Right Option"},        {62, "Right Control"},
    {63, "Function"},            {64, "F17"},
    {72, "Volume Up"},           {73, "Volume Down"},
    {74, "Mute"},                {79, "F18"},
    {80, "F19"},                 {90, "F20"},
    {102, "Eisu"},               {104, "Kana"},
    {106, "F16"},
};

struct NamedModifier {
  const char* name;
  UInt32 bit;
};

// Several spellings share one bit, so "alt", "opt" and "option" give the same press. They are
// compared with lowered text and must be lower case too.
constexpr NamedModifier kModifiers[] = {
    {"ctrl", controlKey}, {"control", controlKey}, {"option", optionKey}, {"opt", optionKey},
    {"alt", optionKey},   {"shift", shiftKey},     {"cmd", cmdKey},       {"command", cmdKey},
};

// The modifiers in the order a person names them, with their names on the Mac, which the
// language tables give as the keys of this keyboard read ("Control" reads "Ctrl").
constexpr NamedModifier kShownModifiers[] = {
    {"Control", controlKey}, {"Option", optionKey}, {"Shift", shiftKey}, {"Command", cmdKey}};

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The cast matters for bytes from 0x80 up: where char is signed they would reach tolower as
  // negative numbers, for which its behaviour is undefined.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

std::optional<UInt32> KeyCodeNamed(std::string_view name) {
  const std::string lower = Lower(name);
  // Shown names go first, lowered on both sides. One whose code has no typed name is passed over:
  // "Caps Lock" matches code 57, but NameOfKey(57) is empty, so the search goes on and ends with
  // nullopt.
  for (const NamedKey& shown : kShownNames)
    if (lower == Lower(shown.name) && !NameOfKey(shown.keyCode).empty()) return shown.keyCode;
  for (const NamedKey& key : kKeys)
    if (lower == key.name) return key.keyCode;
  return std::nullopt;
}

std::string NameOfKey(UInt32 keyCode) {
  // KeyCodeNamed takes an empty result to mean that the key cannot be typed, so a code without a
  // row, such as 52, must stay empty.
  for (const NamedKey& key : kKeys)
    if (key.keyCode == keyCode) return key.name;
  return "";
}

std::string ShownNameOfKey(UInt32 keyCode) {
  // The table has to come before the character: a space counts as printable, so without its row
  // key 49 would be shown as a blank.
  for (const NamedKey& shown : kShownNames)
    if (shown.keyCode == keyCode) return shown.name;
  const char character = CharacterOfKey(keyCode, 0);
  // A character that does not print would leave the name unreadable, so such a key is shown by its
  // number.
  if (std::isprint(static_cast<unsigned char>(character))) return std::string(1, character);
  return "Key " + std::to_string(keyCode);
}

std::vector<std::string> KeyNames() {
  std::vector<std::string> names;
  for (const NamedKey& key : kKeys) names.push_back(key.name);
  return names;
}

std::optional<KeyPress> KeyPressNamed(std::string_view text) {
  KeyPress press{0, 0};
  for (;;) {
    // The last part is the key; "+" alone there is no key name, so "ctrl++" is refused.
    const size_t plus = text.find('+');
    // A plus at the very end belongs to the key's name. In "ctrl+keypad+" the first plus splits
    // off "ctrl" and the second ends the loop, leaving "keypad+", which is code 69.
    if (plus == std::string_view::npos || plus + 1 == text.size()) break;
    const std::string modifier = Lower(text.substr(0, plus));
    auto named = std::find_if(std::begin(kModifiers), std::end(kModifiers),
                              [&](const NamedModifier& each) { return modifier == each.name; });
    if (named == std::end(kModifiers)) return std::nullopt;
    // Naming a modifier twice changes nothing, as its bit is already set.
    press.modifiers |= named->bit;
    text.remove_prefix(plus + 1);
  }
  const std::optional<UInt32> keyCode = KeyCodeNamed(text);
  if (!keyCode) return std::nullopt;
  press.keyCode = *keyCode;
  return press;
}

// Bits outside the four in kShownModifiers are left out. The result is meant for showing:
// KeyPressNamed knows just the spellings in kModifiers, so a modifier translated to another word
// is not read back.
std::string NameOfKeyPress(const KeyPress& press) {
  std::string name;
  for (const NamedModifier& modifier : kShownModifiers)
    if (press.modifiers & modifier.bit) name += platform::bundle::LocalizedText(modifier.name) + "+";
  return name + ShownNameOfKey(press.keyCode);
}

}  // namespace platform::user

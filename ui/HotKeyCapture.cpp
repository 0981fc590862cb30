#include "ui/HotKeyCapture.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "carbon/Controls.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "ui/MainWindow.h"

const _HOT_KEY MappedKeys[48] = {
    {51, "Backspace"},
    {36, "Enter"},
    {48, "Tab"},
    {57, "Caps Lock"},
    {49, "Space"},
    {83, "1 (Numeric Pad)"},
    {84, "2 (Numeric Pad)"},
    {85, "3 (Numeric Pad)"},
    {86, "4 (Numeric Pad)"},
    {87, "5 (Numeric Pad)"},
    {88, "6 (Numeric Pad)"},
    {89, "7 (Numeric Pad)"},
    {91, "8 (Numeric Pad)"},
    {92, "9 (Numeric Pad)"},
    {82, "0 (Numeric Pad)"},
    {65, ". (Numeric Pad)"},
    {81, "=(Numeric Pad)"},
    {75, "/ (Numeric Pad)"},
    {67, "* (Numeric Pad)"},
    {78, "- (Numeric Pad)"},
    {69, "+ (Numeric Pad)"},
    {71, "Clear (Numeric Pad)"},
    {76, "Enter (Numeric Pad)"},
    {125, "Down Arrow"},
    {126, "Up Arrow"},
    {124, "Right Arrow"},
    {123, "Left Arrow"},
    {116, "Page Up"},
    {121, "Page Down"},
    {115, "Home"},
    {119, "End"},
    {114, "Help"},
    {117, "Suppress"},
    {122, "F1"},
    {120, "F2"},
    {99, "F3"},
    {118, "F4"},
    {96, "F5"},
    {97, "F6"},
    {98, "F7"},
    {100, "F8"},
    {101, "F9"},
    {109, "F10"},
    {103, "F11"},
    {111, "F12"},
    {105, "F13"},
    {107, "F14"},
    {113, "F15"},
};

const ControlID kKeyHolderID = {'HOTG', 7};

namespace {

// The longest name stored; the byte after it is always zero.
constexpr size_t kStoredNameLength = 32;

// Keys without a row in MappedKeys that type no printable character, named by what is written
// on them, so that the field never shows a bare number for a key a person can see.
constexpr _HOT_KEY kUnmappedKeyNames[] = {
    {53, "Escape"},       {55, "Command"},      {56, "Shift"},        {58, "Option"},
    {59, "Control"},      {60, "Right Shift"},  {61, "Right Option"}, {62, "Right Control"},
    {63, "Function"},     {64, "F17"},          {72, "Volume Up"},    {73, "Volume Down"},
    {74, "Mute"},         {79, "F18"},          {80, "F19"},          {90, "F20"},
    {102, "Eisu"},        {104, "Kana"},        {106, "F16"},
};

// The name of the first row of the table with the key code, null when none has it.
template <size_t Rows>
const char* NameInTable(const _HOT_KEY (&table)[Rows], UInt32 keyCode) {
  for (const _HOT_KEY& key : table) {
    if (static_cast<UInt32>(key.keyCode) == keyCode) return key.name;
  }
  return nullptr;
}

// The first 32 characters, zero-padded, then a zero byte; the last three bytes stay.
void StoreName(char (&stored)[36], const char* name) {
  const size_t length = strnlen(name, kStoredNameLength);
  std::memcpy(stored, name, length);
  std::memset(stored + length, 0, kStoredNameLength + 1 - length);
}

// The index of another port whose working copy has the key code, -1 when none has. Every port
// counts: a switch with more ports registers them all.
int PortWithKey(UInt32 keyCode, uintptr_t port) {
  for (int other = 0; other < 4; ++other) {
    if (static_cast<uintptr_t>(other) != port && HotConfig[other].hotKey.keyCode == static_cast<int32_t>(keyCode))
      return other;
  }
  return -1;
}

}  // namespace

void ShowKeyHolder(WindowRef window, int holder) {
  HIViewRef line = nullptr;
  if (HIViewFindByID(HIViewGetRoot(window), kKeyHolderID, &line) != noErr) return;
  if (holder < 0) {
    HideControl(line);
    return;
  }
  CFStringRef format = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), CFSTR("That key is Computer %d's already."),
                                                   CFSTR("That key is Computer %d's already."), nullptr);
  if (format == nullptr) return;
  CFStringRef text = CFStringCreateWithFormat(nullptr, nullptr, format, holder + 1);
  CFRelease(format);
  if (text == nullptr) return;
  SetControlData(line, kControlEntireControl, kControlStaticTextCFStringTag, sizeof text, &text);
  CFRelease(text);
  ShowControl(line);
}

OSStatus Handle_EventRawKeyDown(EventHandlerCallRef, EventRef event, void* userData) {
  const uintptr_t port = reinterpret_cast<uintptr_t>(userData);
  if (port > 3) return noErr;
  UInt32 keyCode = 0;
  OSStatus status = GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
  if (status != noErr) return status;
  fprintf(stderr, "keycode - %d - ", static_cast<int>(keyCode));
  char character[2] = {0, 0};
  status = GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, character);
  character[1] = 0;
  fprintf(stderr, "Charcode - %d \n", static_cast<int>(static_cast<signed char>(character[0])));

  // A key without a row whose character cannot be shown is named by what is written on it,
  // and by its code only when it has no name at all.
  char numbered[sizeof "Key -2147483648"];
  const char* name = NameInTable(MappedKeys, keyCode);
  if (name == nullptr && status == noErr && std::isprint(static_cast<unsigned char>(character[0]))) name = character;
  if (name == nullptr) name = NameInTable(kUnmappedKeyNames, keyCode);
  if (name == nullptr) {
    snprintf(numbered, sizeof numbered, "Key %d", static_cast<int>(keyCode));
    name = numbered;
  }
  HOT_KEY_CONFIG& config = HotConfig[port];
  const int holder = PortWithKey(keyCode, port);
  ShowKeyHolder(GetControlOwner(config.control), holder);
  if (holder >= 0) return status;
  SetControlData(config.control, kControlEntireControl, kControlEditTextTextTag, static_cast<Size>(strlen(name)), name);
  config.hotKey.keyCode = static_cast<int32_t>(keyCode);
  StoreName(config.hotKey.name, name);
  return status;
}

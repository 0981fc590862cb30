/*
 * Checks the two-way mapping between key codes and names: reading a typed name or combination,
 * writing one back, and naming keys as the settings dialog shows them. The tests share no state
 * and run in any order. Several lists hold texts that must be refused, which keeps the reading
 * from becoming too lenient.
 */
#include <gtest/gtest.h>

#include "carbon/Events.h"
#include "carbon/KeyNames.h"
#include "carbon/UserSide.h"

namespace user = platform::user;

namespace {

TEST(KeyNames, NameTheKeysOfTheUSLayoutInAnyCase) {
  const std::pair<const char*, UInt32> cases[] = {
      {"a", 0},       {"A", 0},      {"2", 19},       {"1", 18},   {"f5", 96},        {"F12", 111}, {"esc", 53},
      {"return", 36}, {"space", 49}, {"keypad5", 87}, {"up", 126}, {"PageDown", 121}, {"\\", 42},   {"=", 24},
      {"keypadenter", 76}};
  for (auto [name, code] : cases) EXPECT_EQ(user::KeyCodeNamed(name), code) << name;
  // "22" is not taken as a key code, and "escape key" is not read as "escape" with something left
  // over: a name has to match whole.
  for (const char* name : {"", "f16", "ctrl", "escape key", "22"}) EXPECT_FALSE(user::KeyCodeNamed(name)) << name;
}

TEST(KeyNames, EveryNameGivesItsKeyBackAndEveryKeyHasACharacterOrIsAFunctionKey) {
  for (const std::string& name : user::KeyNames()) {
    const std::optional<UInt32> code = user::KeyCodeNamed(name);
    // The code is dereferenced below, so an unknown name must end the test. Since the round trip
    // compares spelling exactly, KeyNames() has to list the names as NameOfKey writes them.
    ASSERT_TRUE(code) << name;
    EXPECT_EQ(user::NameOfKey(*code), name);
    EXPECT_NE(user::CharacterOfKey(*code, 0), 0) << name;
  }
  EXPECT_EQ(user::NameOfKey(10), "") << "no key of the US layout";
}

TEST(KeyNames, JoinModifiersAndAKeyWithPlus) {
  EXPECT_EQ(user::KeyPressNamed("ctrl+option+2"), (user::KeyPress{19, controlKey | optionKey}));
  EXPECT_EQ(user::KeyPressNamed("Control+Alt+2"), (user::KeyPress{19, controlKey | optionKey}));
  EXPECT_EQ(user::KeyPressNamed("shift+cmd+a"), (user::KeyPress{0, shiftKey | cmdKey}));
  EXPECT_EQ(user::KeyPressNamed("f5"), (user::KeyPress{96, 0}));
  // Exactly one known key must follow the last plus, after known modifiers only. "ctrl+option"
  // therefore fails for want of a key, and "hyper+2" for its modifier.
  for (const char* text : {"ctrl+", "ctrl++", "+", "hyper+2", "ctrl+option", "ctrl+f16", ""})
    EXPECT_FALSE(user::KeyPressNamed(text)) << text;
  // The modifiers are written in a fixed order, whatever order they were combined or typed in:
  // Control comes before Option, and Shift before Command.
  EXPECT_EQ(user::NameOfKeyPress({19, optionKey | controlKey}), "Control+Option+2");
  EXPECT_EQ(user::NameOfKeyPress({96, shiftKey | cmdKey}), "Shift+Command+F5");
  EXPECT_EQ(user::NameOfKeyPress({0, 0}), "a");
  EXPECT_EQ(user::NameOfKeyPress({53, 0}), "Escape");
}

// The keys are shown as the settings dialog's hot key fields name them, and a name read there
// can be typed back, any case: "Enter" is the Return key, the keypad's is "Enter (Numeric Pad)".
TEST(KeyNames, ShowTheKeysAsTheSettingsDialogNamesThem) {
  // A code without a name is shown by its number, as with 52. F16 is shown here for code 106, yet
  // it isn't accepted as typed input at the end of the test.
  const std::pair<UInt32, const char*> cases[] = {
      {36, "Enter"},  {51, "Backspace"},     {53, "Escape"}, {117, "Suppress"}, {76, "Enter (Numeric Pad)"},
      {49, "Space"},  {125, "Down Arrow"},   {96, "F5"},     {19, "2"},         {0, "a"},
      {24, "="},      {106, "F16"},          {52, "Key 52"}};
  for (auto [code, name] : cases) EXPECT_EQ(user::ShownNameOfKey(code), name) << code;
  EXPECT_EQ(user::NameOfKeyPress({51, controlKey | optionKey}), "Control+Option+Backspace");
  for (auto [name, code] : std::initializer_list<std::pair<const char*, UInt32>>{
           {"Enter", 36}, {"enter", 36}, {"backspace", 51}, {"Escape", 53}, {"Enter (Numeric Pad)", 76},
           {"down arrow", 125}, {"Suppress", 117}})
    EXPECT_EQ(user::KeyCodeNamed(name), code) << name;
  EXPECT_FALSE(user::KeyCodeNamed("F16")) << "a key the console cannot press";
}

}  // namespace

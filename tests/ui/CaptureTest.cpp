/*
 * Drives the settings dialog's hot-key fields with simulated key presses and follows a key from
 * the raw-key handler to its final places. A captured key first goes into the field's working copy
 * in HotConfig and its view; OK then carries it into the registered hot keys and HOTKEY.CFG, while
 * Cancel and the close box drop it. The tests therefore compare four places: field text,
 * HotConfig, the hot keys in force and the file's bytes. Port indexes count from zero, so index 1
 * is Computer 2. Values written into KVMSwitch.hotKeys must be there before Open, which fills the
 * fields from them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SettingsDialog.h"
#include "carbon/KeyNames.h"
#include "system/Faults.h"
#include "ui/HotKeyCapture.h"

using namespace dialog_testing;
namespace faults = platform::faults;
using testing::ElementsAre;

namespace {

// One key press and its expected outcome: `name` is the text the field shows, `line` the whole
// status line on stderr, including the space before its newline.
struct KeyCase {
  const char* title;
  UInt32 keyCode, modifiers;
  const char* name;
  const char* line;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in KeyCase's namespace;
// without it a failure would print the struct as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.title; }

class CaptureKey : public SettingsDialog, public testing::WithParamInterface<KeyCase> {};

// The whole file, read in binary so that zero bytes in it count in comparisons. A file that cannot
// be opened gives an empty string.
std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A raw key-down with only the parameters given, as the field's handler receives it.
OSStatus SendRawKey(ControlRef field, const UInt32* keyCode, const char* character) {
  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, kEventAttributeUserEvent, &event);
  // A null argument leaves its parameter off the event entirely, so the handler's read of it fails
  // with eventParameterNotFoundErr instead of finding a zero.
  if (keyCode) SetEventParameter(event, kEventParamKeyCode, typeUInt32, sizeof *keyCode, keyCode);
  if (character) SetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, 1, character);
  const OSStatus status = SendEventToEventTarget(event, GetControlEventTarget(field));
  ReleaseEvent(event);
  return status;
}

}  // namespace

TEST_P(CaptureKey, NamesTheKeyAndRecordsItsCode) {
  const KeyCase& c = GetParam();
  Hold(HeldSwitch::HIDOptions{});
  // Fills bytes 2 to 35, the rest of the 36-byte name, so that the checks below can tell bytes the
  // capture writes from bytes it leaves alone. It has to precede Open, which copies the name into
  // HotConfig.
  std::memset(KVMSwitch.hotKeys[2].name + 2, 'w', 34);  // "3", NUL, then bytes of no meaning
  Open();
  EXPECT_EQ(Capture(2, c.keyCode, c.modifiers), c.line);
  EXPECT_EQ(View(kHotKeyIDs[2]).text, c.name);
  const _HOT_KEY& captured = HotConfig[2].hotKey;
  EXPECT_EQ(captured.keyCode, static_cast<int32_t>(c.keyCode));
  // The expected buffer is built with explicit lengths because the zeros matter: for "F5" it is
  // two characters and 30 zeros, and the comparison adds the zero at index 32. Bytes 33 to 35 must
  // still hold the filler.
  std::string stored(32, '\0');
  std::memcpy(stored.data(), c.name, std::strlen(c.name));
  EXPECT_EQ(std::string(captured.name, 33), stored + '\0') << "32 bytes zero-padded, then a zero";
  EXPECT_EQ(std::string(captured.name + 33, 3), "www") << "the last three bytes are not touched";
  EXPECT_EQ(KVMSwitch.hotKeys[2].keyCode, 20) << "nothing is in force before OK";
}

// The character alone cannot name a key: F5 and F6 both report 16 and are told apart by key code.
// In turn "a" and "Shift a" share key code 0 and differ by character, 97 against 65. Key 127 has
// neither a table name nor a character and falls back to its number. Key 20 is port 3's own key,
// so capturing it again in that field is not refused as taken.
INSTANTIATE_TEST_SUITE_P(
    Keys, CaptureKey,
    testing::Values(KeyCase{"main keyboard 5", 23, 0, "5", "keycode - 23 - Charcode - 53 \n"},
                    KeyCase{"F5", 96, 0, "F5", "keycode - 96 - Charcode - 16 \n"},
                    KeyCase{"F6", 97, 0, "F6", "keycode - 97 - Charcode - 16 \n"},
                    KeyCase{"keypad 8", 91, 0, "8 (Numeric Pad)", "keycode - 91 - Charcode - 56 \n"},
                    KeyCase{"forward delete", 117, 0, "Suppress", "keycode - 117 - Charcode - 127 \n"},
                    KeyCase{"Return", 36, 0, "Enter", "keycode - 36 - Charcode - 13 \n"},
                    KeyCase{"keypad Enter", 76, 0, "Enter (Numeric Pad)", "keycode - 76 - Charcode - 3 \n"},
                    KeyCase{"Tab", 48, 0, "Tab", "keycode - 48 - Charcode - 9 \n"},
                    KeyCase{"a", 0, 0, "a", "keycode - 0 - Charcode - 97 \n"},
                    KeyCase{"Shift a", 0, shiftKey, "A", "keycode - 0 - Charcode - 65 \n"},
                    KeyCase{"Shift 5", 23, shiftKey, "%", "keycode - 23 - Charcode - 37 \n"},
                    KeyCase{"Escape", 53, 0, "Escape", "keycode - 53 - Charcode - 27 \n"},
                    KeyCase{"F16", 106, 0, "F16", "keycode - 106 - Charcode - 0 \n"},
                    KeyCase{"Command", 55, 0, "Command", "keycode - 55 - Charcode - 0 \n"},
                    KeyCase{"Right Option", 61, 0, "Right Option", "keycode - 61 - Charcode - 0 \n"},
                    KeyCase{"no name at all", 127, 0, "Key 127", "keycode - 127 - Charcode - 0 \n"},
                    KeyCase{"Caps Lock", 57, 0, "Caps Lock", "keycode - 57 - Charcode - 0 \n"},
                    KeyCase{"Control Option 3", 20, kControlOption, "3", "keycode - 20 - Charcode - 51 \n"}),
    [](const testing::TestParamInfo<KeyCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "main
      // keyboard 5" becomes "main_keyboard_5". Titles must stay unique after this replacement.
      std::string name = info.param.title;
      for (char& c : name) if (c == ' ') c = '_';
      return name;
    });

TEST_F(SettingsDialog, EveryRowOfTheCaptureTableGivesItsCodeAndName) {
  struct Row {
    UInt32 keyCode;
    const char* name;
  };
  // The expected names are written out here, not read from MappedKeys, so that a changed name in
  // the program's table shows up as a failure.
  const Row rows[] = {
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
  // Compares the counts, so an entry added to MappedKeys without a row here stops the test before
  // the loop.
  ASSERT_EQ(std::size(rows), std::size(MappedKeys));
  Open();
  StderrCapture quiet;
  // Every key goes into the first field, each replacing the one before. The other fields hold 19,
  // 20 and 21, none of which is in the table, so no press is refused as another computer's key.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(user::PressKey(row.keyCode), noErr);
    EXPECT_EQ(View(kHotKeyIDs[0]).text, row.name);
    EXPECT_EQ(HotConfig[0].hotKey.keyCode, static_cast<int32_t>(row.keyCode));
    EXPECT_STREQ(HotConfig[0].hotKey.name, row.name);
  }
}

TEST_F(SettingsDialog, ASecondKeyReplacesTheFirst) {
  Open();
  // The first name, "F1", is longer than the second, "S", so the string comparison at the end
  // would also catch a leftover "1".
  Capture(0, 122);
  EXPECT_EQ(Capture(0, 1, shiftKey), "keycode - 1 - Charcode - 83 \n");
  EXPECT_EQ(View(kHotKeyIDs[0]).text, "S");
  EXPECT_EQ(HotConfig[0].hotKey.keyCode, 1);
  EXPECT_STREQ(HotConfig[0].hotKey.name, "S");
}

TEST_F(SettingsDialog, APortIndexOfFourOrMoreSwallowsTheKey) {
  Open();
  const _HOT_KEY before = HotConfig[0].hotKey;
  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, kEventAttributeNone, &event);
  const UInt32 keyCode = 96;
  SetEventParameter(event, kEventParamKeyCode, typeUInt32, sizeof keyCode, &keyCode);
  StderrCapture capture;
  // The handler takes the port index through its user-data pointer. Index 4 is the first past the
  // four entries, and the all-ones value would be -1 if it were treated as signed. Both must
  // answer noErr, which counts the key as handled, without printing a line.
  EXPECT_EQ(Handle_EventRawKeyDown(nullptr, event, reinterpret_cast<void*>(4)), noErr);
  EXPECT_EQ(Handle_EventRawKeyDown(nullptr, event, reinterpret_cast<void*>(~uintptr_t{0})), noErr);
  EXPECT_EQ(capture.Stop(), "");
  ReleaseEvent(event);
  for (const HOT_KEY_CONFIG& config : HotConfig) EXPECT_NE(config.hotKey.keyCode, 96);
  // Compares the whole record, so a change to the name bytes behind the NUL would be noticed too.
  EXPECT_EQ(std::memcmp(&HotConfig[0].hotKey, &before, sizeof before), 0);
}

// Without a key code there is nothing to store: the handler passes on the error before it prints
// its line, and port 2 keeps "2" with code 19.
TEST_F(SettingsDialog, AKeyWhoseCodeCannotBeReadChangesNothing) {
  Open();
  const char character = 'q';
  StderrCapture capture;
  EXPECT_EQ(SendRawKey(HotConfig[1].control, nullptr, &character), eventParameterNotFoundErr);
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(View(kHotKeyIDs[1]).text, "2");
  EXPECT_EQ(HotConfig[1].hotKey.keyCode, 19);
}

// Unlike a missing key code, a missing character does not stop the capture: it counts as 0 and the
// key is stored, though the handler still returns the read's error. The three keys show the order
// of naming: 113 from the capture table, 53 from the name written on the key, and 10, which has
// neither, from its number.
TEST_F(SettingsDialog, AKeyWhoseCharacterCannotBeReadIsNamedByWhatIsWrittenOnItElseByItsCode) {
  Open();
  const UInt32 keyCode = 10;
  StderrCapture capture;
  EXPECT_EQ(SendRawKey(HotConfig[1].control, &keyCode, nullptr), eventParameterNotFoundErr)
      << "the status of the failed read";
  EXPECT_EQ(capture.Stop(), "keycode - 10 - Charcode - 0 \n");
  EXPECT_EQ(View(kHotKeyIDs[1]).text, "Key 10");
  EXPECT_EQ(HotConfig[1].hotKey.keyCode, 10);
  const UInt32 mapped = 113;
  EXPECT_EQ(SendRawKey(HotConfig[1].control, &mapped, nullptr), eventParameterNotFoundErr);
  EXPECT_EQ(View(kHotKeyIDs[1]).text, "F15") << "a key with a name of its own keeps it";
  const UInt32 escape = 53;
  EXPECT_EQ(SendRawKey(HotConfig[1].control, &escape, nullptr), eventParameterNotFoundErr);
  EXPECT_EQ(View(kHotKeyIDs[1]).text, "Escape") << "a key with a name written on it is named so";
}

// Whatever names a key beside the dialog (the console, the status, the notifications) names it
// as its field does when the key is pressed there alone.
TEST_F(SettingsDialog, EveryKeyIsNamedElsewhereAsItsFieldNamesIt) {
  Open();
  // The other fields hold no key, so that none of the keys is another computer's.
  for (int other : {0, 2, 3}) HotConfig[other].hotKey.keyCode = -1;
  StderrCapture quiet;
  // Straight to the field, as its handler receives a key: Return and Escape included.
  for (UInt32 keyCode = 0; keyCode <= 127; ++keyCode) {
    // The unmodified character is supplied because the field's name for a letter or digit depends
    // on it; the other side of the comparison gets only the key code.
    const char character = user::CharacterOfKey(keyCode, 0);
    SendRawKey(HotConfig[1].control, &keyCode, &character);
    EXPECT_EQ(user::ShownNameOfKey(keyCode), View(kHotKeyIDs[1]).text) << keyCode;
  }
}

TEST_F(SettingsDialog, ANameIsShownUpToItsNULOrItsThirtySixthByte) {
  std::memset(KVMSwitch.hotKeys[3].name, 'N', 36);  // no NUL, as a file may give it
  // Ten bytes: five for the accented text, in which each accented letter takes two, then the NUL
  // and "tail". Only the first five may appear in the field.
  std::memcpy(KVMSwitch.hotKeys[1].name, "\xC3\xA9t\xC3\xA9\0tail", 10);
  Open();
  char text[64] = {};
  Size size = 0;
  // Read with its size instead of as a C string, into a buffer larger than the name, so that text
  // running past byte 36 would show as a longer result.
  GetControlData(HotConfig[3].control, kControlEntireControl, kControlEditTextTextTag, sizeof text, text, &size);
  EXPECT_EQ(std::string(text, static_cast<size_t>(size)), std::string(36, 'N'));
  EXPECT_EQ(View(kHotKeyIDs[1]).text, "\xC3\xA9t\xC3\xA9");
}

TEST_F(SettingsDialog, CancelAfterCapturingLeavesTheFileAndTheHotKeysAsTheyWere) {
  Hold(HeldSwitch::HIDOptions{});
  RegisterHotKeys();
  const std::string file = FileBytes(running.cwd.path / "HOTKEY.CFG");
  // Both ways of dismissing the dialog run against the same saved bytes, and each round starts
  // from the hot keys the other should have left unchanged.
  for (int closing = 0; closing < 2; ++closing) {
    SCOPED_TRACE(closing == 0 ? "Cancel" : "close box");
    Open();
    Capture(1, 96);
    if (closing == 0) {
      EXPECT_EQ(user::ClickButtonTitled(Window(), "Cancel"), noErr);
    } else {
      EXPECT_EQ(user::ClickCloseBox(Window()), noErr);
    }
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(FileBytes(running.cwd.path / "HOTKEY.CFG"), file);
    EXPECT_EQ(KVMSwitch.hotKeys[1].keyCode, 19);
    EXPECT_EQ(platform::carbon::RegisteredHotKeys()[1].keyCode, 19u);
    Open();
    EXPECT_EQ(View(kHotKeyIDs[1]).text, "2") << "the next opening shows the key in force";
    // Closes the dialog again so that the second round begins with a fresh opening.
    user::ClickButtonTitled(Window(), "Cancel");
  }
  EXPECT_EQ(held->TakeWire(), Wire{});
}

TEST_F(SettingsDialog, OKMakesTheCapturedKeyAGlobalHotKeyAtOnce) {
  Hold(HeldSwitch::HIDOptions{});
  RegisterHotKeys();
  Open();
  Capture(1, 96);
  EXPECT_EQ(PressOK(), Wire{});
  // The field captured F5 without modifiers, yet the registered hot key answers to it together
  // with Control and Option.
  EXPECT_EQ(user::PressKey(96, kControlOption), noErr);
  EXPECT_EQ(held->TakeWire(), Wire{Command8({4, 0x81, 1})}) << "Control+Option+F5 selects port 2";
  user::PressKey(19, kControlOption);
  EXPECT_EQ(held->TakeWire(), Wire{}) << "the old key is no hot key any more";
  // Read back from the file into a separate array, so the check does not rest on the copy in
  // KVMSwitch.
  _HOT_KEY saved[4];
  ASSERT_TRUE(GetHotKeyConfiguration(saved));
  EXPECT_EQ(saved[1].keyCode, 96);
  EXPECT_STREQ(saved[1].name, "F5");
}

TEST_F(SettingsDialog, AnOKWhoseHotKeysCannotBeSavedKeepsTheDialogOpenAndSaysSo) {
  Hold(HeldSwitch::HIDOptions{});
  RegisterHotKeys();
  const std::filesystem::path folder = running.cwd.path;
  const std::string file = FileBytes(folder / "HOTKEY.CFG");
  Open();
  EXPECT_FALSE(View(kHotKeysNotSavedID).visible);
  Capture(1, 96);
  // A folder that cannot be written; for root, whom no permission stops, as "nobody".
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Permission bits do not hold back root, so when the tests run as root the effective user is
  // switched for the duration of the save; otherwise the write would succeed and the failure path
  // would not run.
  const bool asNobody = geteuid() == 0;
  if (asNobody) {
    EXPECT_EQ(seteuid(65534), 0);
  }
  StderrCapture error;
  EXPECT_EQ(PressOK(), Wire{});
  const std::string said = error.Stop();
  // Root has to come back before the permissions are restored, since the substitute user does not
  // own the folder. Both are undone before the checks, which need to read the folder and later
  // save into it.
  if (asNobody) {
    EXPECT_EQ(seteuid(0), 0);
  }
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);

  EXPECT_EQ(said, "SetHotKeyConfiguration: cannot write " + (folder / "HOTKEY.CFG").string() +
                      " (Permission denied); the hot keys are not saved\n");
  EXPECT_TRUE(IsOpen());
  EXPECT_TRUE(View(kHotKeysNotSavedID).visible);
  EXPECT_EQ(View(kHotKeysNotSavedID).text, "The hot keys were not saved.");
  EXPECT_EQ(View(kHotKeyIDs[1]).text, "F5") << "the edit is kept";
  EXPECT_EQ(FileBytes(folder / "HOTKEY.CFG"), file);
  EXPECT_EQ(platform::carbon::RegisteredHotKeys()[1].keyCode, 96u) << "in force until the program quits";

  // The second OK succeeds with the edit the dialog kept: nothing is captured again, and key 96
  // reaches the file.
  EXPECT_EQ(PressOK(), Wire{});  // the folder can be written again
  EXPECT_FALSE(IsOpen());
  EXPECT_EQ(SavedHotKey(1).keyCode, 96);
  Open();
  EXPECT_FALSE(View(kHotKeysNotSavedID).visible) << "the next opening starts afresh";
}

TEST_F(SettingsDialog, NoRawKeyHandlerRemainsAfterTheDialogCloses) {
  for (const char* closing : {"OK", "Cancel", "close box"}) {
    SCOPED_TRACE(closing);
    Open();
    for (const HOT_KEY_CONFIG& config : HotConfig) EXPECT_NE(config.keyHandler, nullptr);
    // The counter runs on across openings, so the difference is taken: four removals for each
    // closing, one for each field's handler.
    const int removals = faults::Calls("RemoveEventHandler");
    if (std::string(closing) == "close box") {
      user::ClickCloseBox(Window());
    } else {
      user::ClickButtonTitled(Window(), closing);
    }
    EXPECT_EQ(faults::Calls("RemoveEventHandler") - removals, 4);
    for (const HOT_KEY_CONFIG& config : HotConfig) EXPECT_EQ(config.keyHandler, nullptr);
    EXPECT_FALSE(pOurWindow->isOpen);
  }
  // Shown without being opened, the field takes typing as any text field does.
  pOurWindow->Show();
  StderrCapture capture;
  user::ClickControl(Window(), kHotKeyIDs[0]);
  // Key code 0 is "a". With no handler to intercept it, the letter is added to the field's
  // existing "1" instead of replacing it, and no keycode line is printed.
  user::PressKey(0);
  EXPECT_EQ(capture.Stop(), "") << "nothing captures the key";
  EXPECT_EQ(View(kHotKeyIDs[0]).text, "1a");
}

TEST_F(SettingsDialog, AFailedHandlerInstallationStopsTheFillingButNotTheHotKeysInForce) {
  Hold(HeldSwitch::HIDOptions{});
  // All four keys differ from the usual 18 to 21, so a port that fell back to its default, or lost
  // its key when the filling stopped, would be seen in the file and among the registered keys.
  const _HOT_KEY keys[4] = {{96, "F5"}, {97, "F6"}, {91, "8 (Numeric Pad)"}, {115, "Home"}};
  std::memcpy(KVMSwitch.hotKeys, keys, sizeof keys);
  SetHotKeyConfiguration(KVMSwitch.hotKeys);
  RegisterHotKeys();
  const std::string file = FileBytes(running.cwd.path / "HOTKEY.CFG");
  ControlRef group = pOurWindow->GetView(kOptionGroupId);
  // Disabled beforehand so that the group's state tells whether the filling reached the options:
  // it is still disabled after Open because the filling stopped earlier.
  DisableControl(group);
  // The fault is tied to the second field's event target, so the first field gets its handler, the
  // second fails and the remaining two are not attempted. The four texts must still be shown,
  // because OK takes the hot keys from the dialog.
  faults::Inject("InstallEventHandler", eventInternalErr, 1, GetControlEventTarget(pOurWindow->GetView(kHotKeyIDs[1])));
  Open();
  EXPECT_TRUE(IsOpen()) << "the window still shows";
  EXPECT_NE(HotConfig[0].keyHandler, nullptr);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(HotConfig[i].keyHandler, nullptr) << i;
  EXPECT_FALSE(View(kOptionGroupId).enabled) << "the options were not filled";
  std::vector<std::string> fields;
  for (const ControlID& id : kHotKeyIDs) fields.push_back(View(id).text);
  EXPECT_THAT(fields, ElementsAre("F5", "F6", "8 (Numeric Pad)", "Home"));
  EXPECT_THAT(PressOK(), testing::IsEmpty()) << "the unfilled options send nothing to the switch";
  EXPECT_EQ(FileBytes(running.cwd.path / "HOTKEY.CFG"), file) << "ports 3 and 4 keep their keys";
  std::vector<UInt32> registered;
  for (const auto& hotKey : platform::carbon::RegisteredHotKeys()) registered.push_back(hotKey.keyCode);
  EXPECT_THAT(registered, ElementsAre(96u, 97u, 91u, 115u));
}

TEST_F(SettingsDialog, InitSettingsReturnsTheStatusOfTheFailedInstallation) {
  Open();
  user::ClickButtonTitled(Window(), "Cancel");
  faults::Inject("InstallEventHandler", eventInternalErr, 1, GetControlEventTarget(HotConfig[2].control));
  // The fault applies to one installation only, so the second InitSettings succeeds. CloseDialog
  // comes between the two to take away the handlers that the first call installed before it
  // failed.
  EXPECT_EQ(pOurWindow->InitSettings(), eventInternalErr);
  pOurWindow->CloseDialog();
  EXPECT_EQ(pOurWindow->InitSettings(), noErr);
  pOurWindow->CloseDialog();
}

// A key another port's field holds is not taken: the field keeps its key and the line under the
// fields names the computer that has it, until a key of its own is taken.
TEST_F(SettingsDialog, AKeyAnotherComputerHasIsRefusedAndTheDialogSaysWhose) {
  Hold(HeldSwitch::HIDOptions{});
  RegisterHotKeys();
  Open();
  EXPECT_FALSE(View(kKeyHolderID).visible);
  // Key 18 is port 1's "1". The status line is printed even for a refused key; only the field and
  // its working copy stay as they were.
  EXPECT_EQ(Capture(1, 18), "keycode - 18 - Charcode - 49 \n");
  EXPECT_EQ(View(kHotKeyIDs[1]).text, "2") << "the field keeps its key";
  EXPECT_EQ(HotConfig[1].hotKey.keyCode, 19);
  EXPECT_STREQ(HotConfig[1].hotKey.name, "2");
  EXPECT_TRUE(View(kKeyHolderID).visible);
  EXPECT_EQ(View(kKeyHolderID).text, "That key is Computer 1's already.");

  Capture(1, 96);
  EXPECT_EQ(View(kHotKeyIDs[1]).text, "F5");
  EXPECT_FALSE(View(kKeyHolderID).visible) << "a key of its own is taken and the line goes";
  // Port 2 has F5 only in its working copy, as OK has not been pressed, and that is enough to
  // refuse it to port 4. By the same rule key 19, still registered for port 2, is free for port 1
  // in the next capture.
  Capture(3, 96);
  EXPECT_EQ(View(kHotKeyIDs[3]).text, "4");
  EXPECT_EQ(View(kKeyHolderID).text, "That key is Computer 2's already.") << "the working copies count";
  Capture(0, 19);
  EXPECT_EQ(View(kHotKeyIDs[0]).text, "2") << "the key port 2 gave up is free";

  EXPECT_EQ(PressOK(), Wire{});
  std::vector<UInt32> inForce;
  for (const platform::carbon::RegisteredHotKey& hotKey : platform::carbon::RegisteredHotKeys())
    inForce.push_back(hotKey.keyCode);
  // Port 1 took 19, port 2 took 96, and ports 3 and 4 kept 20 and 21 after the refused capture.
  EXPECT_THAT(inForce, ElementsAre(19u, 96u, 20u, 21u)) << "every port has its key";
  Open();
  EXPECT_FALSE(View(kKeyHolderID).visible) << "the next opening starts afresh";
}

TEST_F(SettingsDialog, TheLineNamesTheComputerInThePersonsLanguage) {
  setenv("LANGUAGE", "de", 1);
  Open();
  Capture(2, 19);
  EXPECT_EQ(View(kKeyHolderID).text, "Diese Taste hat schon Rechner 2.");
  // The environment belongs to the whole process, so the variable is removed again to keep German
  // texts out of tests that run later.
  unsetenv("LANGUAGE");
}

// In each language, every place that names a computer (a port of the switch) or a key says it
// the same way: the Dock menu, the settings dialog's labels, popup items and fields, the tray's
// title and tooltip, the shortcuts' descriptions, the notifications, the console and the
// status. The program runs with the bundle's tables in the language asked for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Locale.h"
#include "WindowLabels.h"
#include "RunningApplication.h"
#include "StderrCapture.h"
#include "carbon/KeyNames.h"
#include "carbon/Menus.h"
#include "carbon/UserSide.h"
#include "corefoundation/CFString.h"
#include "control/Control.h"
#include "control/Texts.h"
#include "frontends/console/ConsoleCommands.h"

namespace user = platform::user;
using platform::bundle::LocalizedText;

namespace {

struct Language {
  const char* lang;      // LANG
  const char* name;      // its folder, Resources/<name>.lproj
  const char* computer;  // "Computer 1" is "<computer> 1" in a name, capitalised as the menu has it
  const char* other;     // a word for computer the language never uses, or null
};

void PrintTo(const Language& language, std::ostream* out) { *out << language.name; }

const Language kLanguages[] = {{"en_US.UTF-8", "en", "Computer", nullptr},
                               {"de_DE.UTF-8", "de", "Rechner", "Computer"},
                               {"fr_FR.UTF-8", "fr", "Ordinateur", nullptr},
                               {"es_ES.UTF-8", "es", "Ordenador", nullptr}};

// The keys typed into the four hot key fields: Return, the delete key left of it, Escape and
// Caps Lock, which the trigger-key popup names too.
constexpr UInt32 kTypedKeys[] = {36, 51, 53, 57};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The values of every table of the language.
std::vector<std::string> TableValues(const std::string& language) {
  std::vector<std::string> values;
  const std::filesystem::path folder =
      std::filesystem::path(ORRENDEL_BUNDLE_DIR) / "Contents/Resources" / (language + ".lproj");
  const std::regex entry(R"re(^"(?:[^"\\]|\\.)*"\s*=\s*"((?:[^"\\]|\\.)*)";)re");
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(file.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (std::regex_search(line, match, entry)) values.push_back(match[1]);
    }
  }
  return values;
}

// The locale is set before the program starts, as it reads its nibs at start-up.
class Languages : public testing::TestWithParam<Language> {
 protected:
  Languages() : locale(GetParam().lang), running(std::make_unique<RunningApplication>()) {
    platform::control::Start();
    StderrCapture quiet;
    held = std::make_unique<HeldSwitch>(HeldSwitch::HIDOptions{});
    held->TakeWire();
  }

  static std::string ComputerName(unsigned port) {
    return std::string(GetParam().computer) + " " + std::to_string(port);
  }

  // The key reaches the port's field as its raw key-down, with the character the key types:
  // the name is the capture's, whatever the window itself does with Return and Escape.
  static void CaptureInField(const user::WindowView& window, SInt32 port, UInt32 keyCode) {
    const char character = user::CharacterOfKey(keyCode, 0);
    EventRef event = nullptr;
    ASSERT_EQ(CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, kEventAttributeUserEvent, &event), noErr);
    SetEventParameter(event, kEventParamKeyCode, typeUInt32, sizeof keyCode, &keyCode);
    SetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, 1, &character);
    EXPECT_EQ(SendEventToEventTarget(event, GetControlEventTarget(ControlOf(window, 'HOTG', port + 2).control)), noErr);
    ReleaseEvent(event);
  }

  static const user::ControlView& ControlOf(const user::WindowView& window, OSType signature, SInt32 id) {
    for (const user::ControlView& control : window.controls)
      if (control.id.signature == signature && control.id.id == id) return control;
    ADD_FAILURE() << "no control " << id;
    return window.controls.front();
  }

  ScopedLocale locale;
  std::unique_ptr<RunningApplication> running;
  std::unique_ptr<HeldSwitch> held;
};

TEST_P(Languages, EveryPlaceNamesAComputerWithTheSameWord) {
  const Language& language = GetParam();
  const std::optional<user::MenuView> dock = user::DockMenu();
  ASSERT_TRUE(dock.has_value());
  int ports = 0;
  for (const user::MenuItemView& item : dock->items) {
    if ((item.command >> 8) != ('SPC1' >> 8)) continue;
    const unsigned port = (item.command & 0xFF) - '0';
    EXPECT_EQ(item.text, ComputerName(port)) << "the Dock menu";
    ++ports;
  }
  EXPECT_EQ(ports, 4);

  StderrCapture quiet;
  ASSERT_EQ(user::ShowApplication(), noErr);
  const std::optional<user::WindowView> window = user::FrontWindow();
  ASSERT_TRUE(window.has_value());
  for (unsigned port = 1; port <= 4; ++port) {
    const user::ControlView& field = ControlOf(*window, 'HOTG', static_cast<SInt32>(port + 1));
    // The caption before "Ctrl+Alt+": "Computer 1:", "Ordinateur 1 :".
    std::string caption;
    for (const user::ControlView& each : window->controls)
      if (each.kind == kControlKindStaticText && each.bounds.top < field.bounds.bottom &&
          each.bounds.bottom > field.bounds.top && Contains(each.text, std::to_string(port)))
        caption = each.text;
    EXPECT_TRUE(caption.starts_with(ComputerName(port))) << "the dialog's caption " << caption;

    const std::string number = std::to_string(port);
    const std::string tray = LocalizedText("Orrendel: Computer %s", {number});
    EXPECT_TRUE(Contains(tray, ComputerName(port))) << "the tray's title and tooltip " << tray;
    const std::string shortcut = LocalizedText("Switch to Computer %s", {number});
    EXPECT_TRUE(Contains(Lower(shortcut), Lower(ComputerName(port)))) << "the shortcut's description " << shortcut;
    const std::string accessible = LocalizedText("Hot key for %s", {caption});
    EXPECT_TRUE(Contains(accessible, ComputerName(port))) << "the field's accessible name " << accessible;
  }
  // The options that name a computer say it with the same word.
  for (SInt32 id : {12, 14, 16})
    EXPECT_TRUE(Contains(Lower(ControlOf(*window, 'OPTG', id).title), Lower(language.computer)))
        << ControlOf(*window, 'OPTG', id).title;
  if (language.other) {
    for (const std::string& value : TableValues(language.name))
      EXPECT_FALSE(Contains(value, language.other)) << "one word for a computer: " << value;
  }
}

TEST_P(Languages, EveryPlaceNamesAKeyAsTheDialogsFieldDoes) {
  StderrCapture quiet;
  ASSERT_EQ(user::ShowApplication(), noErr);
  std::optional<user::WindowView> window = user::FrontWindow();
  ASSERT_TRUE(window.has_value());
  const std::string modifiers = LabelBefore(*window, ControlOf(*window, 'HOTG', 2));
  EXPECT_EQ(modifiers, "Ctrl+Alt+");
  for (SInt32 port = 0; port < 4; ++port) CaptureInField(*window, port, kTypedKeys[port]);
  window = user::FrontWindow();
  std::vector<std::string> fields;
  for (SInt32 port = 0; port < 4; ++port) fields.push_back(ControlOf(*window, 'HOTG', port + 2).text);
  EXPECT_THAT(fields, testing::ElementsAre("Enter", "Backspace", "Escape", "Caps Lock"));
  // The switch's own trigger keys in the popup: Caps Lock and Escape as the fields name them.
  const user::ControlView& popup = ControlOf(*window, 'OPTG', 20);
  ASSERT_EQ(popup.items.size(), 5u);
  EXPECT_EQ(popup.items[2], fields[3]);
  EXPECT_EQ(popup.items[4], fields[2]);
  ASSERT_EQ(user::ClickControl(window->defaultButton), noErr);
  RunCurrentEventLoop(0.01);  // what the interface follows, on the loop's next pass

  std::map<unsigned, std::string> status;
  for (const auto& [port, key] : platform::control::State().hotKeys) status[port] = key;
  std::string list;
  for (unsigned port = 1; port <= 4; ++port) {
    const std::string shown = modifiers + fields[port - 1];
    EXPECT_EQ(status[port], shown) << "the status and the interface's HotKeys";
    EXPECT_TRUE(Contains(platform::control::Say(platform::control::Text::kStatusHotKey, port, status[port].c_str()),
                         shown));
    list += "port " + std::to_string(port) + ": " + shown + "\n";
    EXPECT_EQ(user::NameOfKeyPress({kTypedKeys[port - 1], controlKey | optionKey}), shown)
        << "a notification of a key another program holds";
  }
  EXPECT_EQ(platform::console::PerformCommand("hotkey").text, list) << "the console";
  EXPECT_EQ(platform::console::PerformCommand("hotkey 3").text,
            LocalizedText("pressed %s", {modifiers + "Escape"}) + "\n");
  EXPECT_EQ(platform::console::PerformCommand("key ctrl+option+backspace").text,
            LocalizedText("pressed %s", {modifiers + "Backspace"}) + "\n")
      << "the name read is the name typed";
}

// The program refills the trigger-key popup with its own English list when the dialog opens:
// the person reads the items in the language, the program keeps its texts and reads back the
// item chosen.
TEST_P(Languages, TheTriggerKeysTheProgramFillsAreShownInTheLanguageAndKeptAsItSetThem) {
  StderrCapture quiet;
  ASSERT_EQ(user::ShowApplication(), noErr);
  const std::optional<user::WindowView> window = user::FrontWindow();
  ASSERT_TRUE(window.has_value());
  const user::ControlView& popup = ControlOf(*window, 'OPTG', 20);
  ASSERT_TRUE(popup.visible);
  std::vector<std::string> translated;
  for (const char* item : {"Scroll Lock", "Num Lock", "Caps Lock", "F12", "esc"})
    translated.push_back(platform::bundle::LocalizedEntry("main", std::string("Preferences.OPTG.20:") + item, item));
  EXPECT_EQ(popup.items, translated);

  MenuRef menu = nullptr;
  ASSERT_EQ(GetControlData(popup.control, kControlEntireControl, kControlPopupButtonMenuRefTag, sizeof menu, &menu,
                           nullptr),
            noErr);
  std::vector<std::string> kept;
  for (MenuItemIndex item = 1; item <= CountMenuItems(menu); ++item) {
    CFStringRef text = nullptr;
    ASSERT_EQ(CopyMenuItemTextAsCFString(menu, item, &text), noErr);
    kept.push_back(platform::cf::ToUTF8(text));
    CFRelease(text);
  }
  EXPECT_THAT(kept, testing::ElementsAre("Scroll Lock", "Num Lock", "Caps Lock", "F12", "esc"));
  ASSERT_EQ(user::ChoosePopupItem(window->window, {'OPTG', 20}, 1), noErr);
  EXPECT_EQ(GetControlValue(popup.control), 1) << translated[0];
}

INSTANTIATE_TEST_SUITE_P(Tables, Languages, testing::ValuesIn(kLanguages),
                         [](const testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

}  // namespace

// The application bundle's own resources, as the built Orrendel.app carries them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BundleMenus.h"
#include "Locale.h"
#include "WindowLabels.h"

#include "carbon/Controls.h"
#include "carbon/Dock.h"
#include "carbon/KeyNames.h"
#include "carbon/Menus.h"
#include "carbon/Nibs.h"
#include "carbon/UserSide.h"
#include "carbon/Windows.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"

using testing::ElementsAre;

namespace user = platform::user;

namespace {

// Makes the built bundle the main bundle before each test body runs, so nibs and tables asked for
// by name are looked up there. Nothing is torn down here: a test disposes its own windows, which
// matters because later tests take user::Windows().front() as the window they have just made.
class Bundle : public testing::Test {
 protected:
  Bundle() { platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR); }

  // The nib is disposed before the return, as the window does not need it once built; the caller
  // owns the window and must dispose it. The checks are EXPECT because gtest's ASSERT can't leave
  // a function that returns a value, so after a failure the caller may be handed null.
  static WindowRef Preferences() {
    IBNibRef nib = nullptr;
    EXPECT_EQ(CreateNibReference(CFSTR("main"), &nib), noErr);
    WindowRef window = nullptr;
    EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("Preferences"), &window), noErr);
    DisposeNibReference(nib);
    return window;
  }

  // A control that isn't there fails the test here and comes back as an empty view, so a caller
  // can go on reading fields and report its other mismatches instead of dereferencing an empty
  // optional.
  static user::ControlView ControlOf(WindowRef window, OSType signature, SInt32 id) {
    std::optional<user::ControlView> control = user::Control(window, {signature, id});
    EXPECT_TRUE(control.has_value()) << std::string(reinterpret_cast<const char*>(&signature), 4) << " " << id;
    return control.value_or(user::ControlView{});
  }
};

TEST_F(Bundle, TheMenuBarHasPreferencesAndQuit) {
  IBNibRef nib = nullptr;
  ASSERT_EQ(CreateNibReference(CFSTR("main"), &nib), noErr);
  ASSERT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), noErr);
  DisposeNibReference(nib);
  const std::vector<user::MenuView> bar = user::MenuBar();
  // Has to stop the test on failure, since bar[0] is read right after.
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_EQ(bar[0].title, "Orrendel");
  // Text and command are kept as pairs, so two items whose commands were swapped would fail.
  // Separators are left out, which lets them be added or moved without touching this test; the
  // order and number of the other items are fixed by ElementsAre.
  std::vector<std::pair<std::string, MenuCommand>> items;
  for (const user::MenuItemView& item : bar[0].items)
    if (!item.separator) items.emplace_back(item.text, item.command);
  EXPECT_THAT(items, ElementsAre(std::pair<std::string, MenuCommand>{"Preferences…", 'pref'},
                                 std::pair<std::string, MenuCommand>{"Quit Orrendel", 'quit'}));
}

TEST_F(Bundle, ThePreferencesWindowHasEveryControlOfTheSettingsDialogOfItsKind) {
  WindowRef window = Preferences();
  ASSERT_NE(window, nullptr);
  struct Expected {
    OSType signature;
    SInt32 id;
    OSType kind;
  };
  const Expected expected[] = {
      {'HOTG', 2, kControlKindEditUnicodeText}, {'HOTG', 3, kControlKindEditUnicodeText},
      {'HOTG', 4, kControlKindEditUnicodeText}, {'HOTG', 5, kControlKindEditUnicodeText},
      {'OPTG', 10, kControlKindGroupBox},       {'OPTG', 11, kControlKindCheckBox},
      {'OPTG', 12, kControlKindCheckBox},       {'OPTG', 13, kControlKindPopupButton},
      {'OPTG', 14, kControlKindCheckBox},       {'OPTG', 15, kControlKindPopupButton},
      {'OPTG', 16, kControlKindCheckBox},       {'OPTG', 17, kControlKindPopupButton},
      {'OPTG', 18, kControlKindPopupButton},    {'OPTG', 20, kControlKindPopupButton},
  };
  // The group box is fetched once as a ref, because the containers below are compared by identity
  // and not by ID.
  ControlRef group = nullptr;
  const ControlID groupID{'OPTG', 10};
  ASSERT_EQ(GetControlByID(window, &groupID, &group), noErr);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    const user::ControlView control = ControlOf(window, e.signature, e.id);
    EXPECT_EQ(control.kind, e.kind);
    EXPECT_TRUE(control.visible && control.enabled && control.active);
    // The group box is left out as it can't contain itself, and the 'HOTG' fields because they
    // need not lie in the group. Every other 'OPTG' control must be a direct child of the group,
    // not just drawn within its frame.
    if (e.signature == 'OPTG' && e.id != 10) {
      ControlRef container = nullptr;
      GetSuperControl(control.control, &container);
      EXPECT_EQ(container, group) << "an option control inside the option group";
    }
  }
  for (SInt32 checkbox : {11, 12, 14, 16}) EXPECT_FALSE(ControlOf(window, 'OPTG', checkbox).title.empty());
  // The IDs in the table jump from 18 to 20, and this pins the gap: a control given ID 19 would
  // fail here even though the loop above never asks for it.
  EXPECT_FALSE(user::Control(window, {'OPTG', 19}).has_value());
  DisposeWindow(window);
}

TEST_F(Bundle, TheHotKeyFieldsReadAsControlOptionPlusTheKey) {
  WindowRef window = Preferences();
  const user::WindowView view = user::Windows().front();
  // The fields have IDs 2 to 5, one for each port's hot key. Each is looked up afresh in the live
  // window, while the label is searched for in the view taken before the loop.
  for (SInt32 id = 2; id <= 5; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(LabelBefore(view, ControlOf(window, 'HOTG', id)), "Ctrl+Alt+");
  }
  DisposeWindow(window);
}

// Each option popup's label hides with it: the period and trigger key popups carry theirs as
// their titles, with their menu parts in line with the port popups'; a port popup's label is
// the checkbox before it, which the dialog hides together with it.
TEST_F(Bundle, TheOptionPopupsCarryTheirLabelsAndTheButtonsTheirRoles) {
  WindowRef window = Preferences();
  const user::WindowView view = user::Windows().front();
  const user::ControlView audioPort = ControlOf(window, 'OPTG', 13);
  const std::pair<SInt32, const char*> titled[] = {{18, "Auto-scan period (seconds):"}, {20, "Switch trigger key:"}};
  for (const auto& [id, title] : titled) {
    SCOPED_TRACE(id);
    const user::ControlView popup = ControlOf(window, 'OPTG', id);
    EXPECT_EQ(popup.title, title);
    // The left edge plus the title width is where the menu part begins. With a left edge of 20 and
    // a title width of 230 the menu starts at 250, and that must be the left edge of the port
    // popup, whose own title width is checked to be 0 further down.
    EXPECT_EQ(popup.bounds.left + popup.titleWidth, audioPort.bounds.left);
    // Both sides measure from the shared left edge of the menu parts, so the titled popup's menu
    // must be at least as wide as the port popup's.
    EXPECT_GE(popup.bounds.right - audioPort.bounds.left, audioPort.bounds.right - audioPort.bounds.left);
  }
  // Each port popup belongs to the checkbox numbered one below it: 13 goes with 12, 15 with 14 and
  // 17 with 16. Renumbering either of a pair breaks this lookup.
  for (SInt32 id : {13, 15, 17}) {
    SCOPED_TRACE(id);
    const user::ControlView popup = ControlOf(window, 'OPTG', id);
    const user::ControlView checkbox = ControlOf(window, 'OPTG', id - 1);
    EXPECT_TRUE(popup.title.empty());
    EXPECT_EQ(popup.titleWidth, 0);
    EXPECT_LE(checkbox.bounds.right, popup.bounds.left);
    // The two vertical ranges must share some height, not be equal: a checkbox from 10 to 28 and a
    // popup from 8 to 30 count as one row, while a checkbox ending at 28 above a popup starting at
    // 28 does not.
    EXPECT_TRUE(checkbox.bounds.top < popup.bounds.bottom && checkbox.bounds.bottom > popup.bounds.top) << "one row";
  }
  const user::ControlView group = ControlOf(window, 'OPTG', 10);
  // A static text directly inside the group would stay on screen when the popup it describes is
  // hidden, so none is allowed there. Static texts elsewhere, such as the ones before the hot key
  // fields, pass.
  for (const user::ControlView& each : view.controls) {
    ControlRef container = nullptr;
    GetSuperControl(each.control, &container);
    EXPECT_FALSE(container == group.control && each.kind == kControlKindStaticText)
        << "a label of its own in the option group: " << each.text;
  }

  // The buttons are found through the window's own default and cancel refs, so this proves the
  // roles were set, not merely that buttons titled OK and Cancel exist.
  std::optional<user::ControlView> ok, cancel;
  for (const user::ControlView& each : view.controls) {
    if (each.control == view.defaultButton) ok = each;
    if (each.control == view.cancelButton) cancel = each;
  }
  // Both are dereferenced below, and reading through an empty optional is undefined, so the test
  // must stop here if either role is unset.
  ASSERT_TRUE(ok && cancel);
  EXPECT_EQ(ok->kind, kControlKindPushButton);
  EXPECT_EQ(ok->command, 'ok  ');
  EXPECT_EQ(ok->title, "OK");
  EXPECT_EQ(cancel->kind, kControlKindPushButton);
  EXPECT_EQ(cancel->command, 'not!');
  EXPECT_EQ(cancel->title, "Cancel");

  WindowAttributes attributes = 0;
  GetWindowAttributes(window, &attributes);
  EXPECT_TRUE(attributes & kWindowCloseBoxAttribute);
  EXPECT_EQ(view.title, "Orrendel Preferences");
  DisposeWindow(window);
}

// What the frames promise the person: no control covers another in the same container, and
// each lies inside its container (the window's content for the outer ones).
TEST_F(Bundle, ThePreferencesControlsLieInsideTheirContainersWithoutOverlapping) {
  WindowRef window = Preferences();
  const user::WindowView view = user::Windows().front();
  // Controls outside any group have the root as their super control, so a container equal to this
  // ref means the outer level.
  ControlRef root = HIViewGetRoot(window);
  // A Rect lists top, left, bottom, right, so the height goes third and the width fourth. The
  // origin is 0, 0 because the controls are placed relative to the content, not the screen.
  // Subtracting two shorts gives an int, which the braces would refuse to narrow without the
  // casts.
  const Rect content{0, 0, static_cast<short>(view.bounds.bottom - view.bounds.top),
                     static_cast<short>(view.bounds.right - view.bounds.left)};
  const auto containerOf = [&](const user::ControlView& control) {
    ControlRef container = nullptr;
    GetSuperControl(control.control, &container);
    return container;
  };
  // The comparisons are strict, so controls that merely touch are allowed: one ending at 50 and
  // another starting at 50 do not overlap.
  const auto overlap = [](const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  for (size_t i = 0; i < view.controls.size(); ++i) {
    const user::ControlView& control = view.controls[i];
    SCOPED_TRACE(control.title + control.text);
    ControlRef container = containerOf(control);
    Rect outer = content;
    // Asked for only when the container is a real control; for the root the content rectangle set
    // above stands.
    if (container != root) GetControlBounds(container, &outer);
    EXPECT_TRUE(control.bounds.left >= outer.left && control.bounds.right <= outer.right &&
                control.bounds.top >= outer.top && control.bounds.bottom <= outer.bottom);
    // Starting at i + 1 compares each pair once and never a control with itself. Pairs in
    // different containers are skipped, since a group box covers its own children by design.
    for (size_t j = i + 1; j < view.controls.size(); ++j) {
      if (containerOf(view.controls[j]) != container) continue;
      EXPECT_FALSE(overlap(control.bounds, view.controls[j].bounds))
          << "covers " << view.controls[j].title << view.controls[j].text;
    }
  }
  DisposeWindow(window);
}

TEST_F(Bundle, TheDockMenuListsThePortsAndTheAutoScanItem) {
  IBNibRef nib = nullptr;
  ASSERT_EQ(CreateNibReference(CFSTR("USBMENUDOCK"), &nib), noErr);
  MenuRef menu = nullptr;
  ASSERT_EQ(CreateMenuFromNib(nib, CFSTR("DockMenu"), &menu), noErr);
  DisposeNibReference(nib);
  // The eight are the program's name, a separator, four ports, another separator and the auto-scan
  // item. The count is asserted on the view as well, because the fixed indices below would run
  // past a shorter list.
  ASSERT_EQ(CountMenuItems(menu), 8);
  const user::MenuView view = user::ReadMenu(menu);
  ASSERT_EQ(view.items.size(), 8u);
  EXPECT_EQ(view.items[0].text, "Orrendel");
  EXPECT_FALSE(view.items[0].enabled);
  EXPECT_TRUE(view.items[1].separator);
  // Port 0 sits at index 2, after the name and the separator, reads "Computer 1" and sends 'SPC1';
  // port 3 is at index 5 and sends 'SPC4'. The view counts from 0, unlike the menu calls, which
  // count items from 1.
  const MenuCommand ports[] = {'SPC1', 'SPC2', 'SPC3', 'SPC4'};
  for (int port = 0; port < 4; ++port) {
    EXPECT_EQ(view.items[2 + port].text, "Computer " + std::to_string(port + 1));
    EXPECT_EQ(view.items[2 + port].command, ports[port]);
    EXPECT_TRUE(view.items[2 + port].enabled);
  }
  EXPECT_TRUE(view.items[6].separator);
  EXPECT_EQ(view.items[7].text, "Start Auto-Scan");
  EXPECT_EQ(view.items[7].command, 'Auto');
  EXPECT_EQ(SetApplicationDockTileMenu(menu), noErr);
  ReleaseMenu(menu);
}

TEST_F(Bundle, TheLocalizedStringsHoldBothAutoScanTexts) {
  CFBundleRef bundle = CFBundleGetMainBundle();
  ASSERT_NE(bundle, nullptr);
  for (const char* key : {"Start Auto-Scan", "Stop Auto-Scan"}) {
    SCOPED_TRACE(key);
    CFStringRef keyString = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    // The default text is deliberately unlike either key: a key with no entry in the table would
    // come back as "missing" and fail, where falling back to the key itself would hide the gap.
    CFStringRef value = CFBundleCopyLocalizedString(bundle, keyString, CFSTR("missing"), nullptr);
    EXPECT_EQ(platform::cf::ToUTF8(value), key);
    // Both strings come from Create or Copy calls, so the test owns them and releases each one.
    CFRelease(value);
    CFRelease(keyString);
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The language tests read the tables straight from disk here, so what the bundle code hands out
// can be held against an independent reading of the same files.
const fs::path kResources = fs::path(ORRENDEL_BUNDLE_DIR) / "Contents" / "Resources";

// The entries of one of the bundle's tables, "key" = "value"; one a line.
std::map<std::string, std::string> TableAt(const fs::path& file) {
  // A file that can't be opened yields no lines and so an empty map, without an error of its own.
  // Callers have to notice the emptiness, as the language test does for the English tables.
  std::ifstream stream(file);
  std::map<std::string, std::string> entries;
  // Both groups step over a backslash and the character after it, so an escaped quote doesn't end
  // the text. The escapes are kept as written, not decoded. A line "Popup:B" = "Second"; gives the
  // key Popup:B and the value Second.
  const std::regex entry(R"re(^"((?:[^"\\]|\\.)*)" = "((?:[^"\\]|\\.)*)";$)re");
  for (std::string line; std::getline(stream, line);) {
    std::smatch match;
    // The whole line has to match, so blank lines, comments and indented entries are passed over.
    // When a key is repeated, the last value wins.
    if (std::regex_match(line, match, entry)) entries[match[1]] = match[2];
  }
  return entries;
}

// The stem of "fr.lproj" is "fr". The result is sorted because a directory iterator gives its
// entries in no set order, while the test compares the list in order.
std::vector<std::string> Languages() {
  std::vector<std::string> languages;
  for (const fs::directory_entry& each : fs::directory_iterator(kResources))
    if (each.path().extension() == ".lproj") languages.push_back(each.path().stem().string());
  std::sort(languages.begin(), languages.end());
  return languages;
}

// Takes every entry of the language's directory, whatever its extension, so a stray file makes the
// lists differ just as a missing table does. A language without a directory makes the iterator
// throw.
std::vector<std::string> TablesOf(const std::string& language) {
  std::vector<std::string> tables;
  for (const fs::directory_entry& each : fs::directory_iterator(kResources / (language + ".lproj")))
    tables.push_back(each.path().filename().string());
  std::sort(tables.begin(), tables.end());
  return tables;
}

// A map walks its keys in sorted order, so two tables with the same keys compare equal however
// their lines are arranged.
std::vector<std::string> KeysOf(const std::map<std::string, std::string>& table) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : table) keys.push_back(key);
  return keys;
}

// The conversions of a text that takes values (%s, %u, %04x, ...), in their order: a
// translation must take the same ones in the same order, or the values land in wrong places.
std::vector<std::string> ConversionsOf(const std::string& text) {
  std::vector<std::string> conversions;
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
    // Skips flags, widths and length letters to reach the conversion letter: in "%s at %04x" the
    // results are "%s" and "%04x". A positional "%1$s" is kept whole and so differs from "%s". A
    // percent sign with nothing to end it finishes the search.
    const size_t end = text.find_first_not_of("0123456789.-+ #$lhz", at + 1);
    if (end == std::string::npos) break;
    conversions.push_back(text.substr(at, end - at + 1));
    // Goes on after the last character taken, so "%%" is a single conversion and its second sign
    // doesn't begin another.
    at = end + 1;
  }
  return conversions;
}

// Any byte with the high bit set counts as a letter, since isalpha doesn't know the bytes of a
// UTF-8 character such as é. The cast is needed because isalpha is undefined for negative values.
// A text such as "5" has no letter and needs no translation.
bool HasLetter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c & 0x80; });
}

}  // namespace

TEST(BundleLanguages, EveryLanguageHasTheEnglishTablesWithTheirKeysAndNoOthers) {
  const std::vector<std::string> languages = Languages();
  EXPECT_THAT(languages, ElementsAre("de", "en", "es", "fr"));
  const std::vector<std::string> tables = TablesOf("en");
  EXPECT_THAT(tables, ElementsAre("Localizable.strings", "Orrendel.strings", "USBMENUDOCK.strings", "main.strings"));
  // English is held against itself as well. Its key comparison is then trivial, but its values are
  // still checked for being non-empty and for taking the same conversions as their keys.
  for (const std::string& language : languages) {
    SCOPED_TRACE(language);
    EXPECT_EQ(TablesOf(language), tables);
    for (const std::string& table : tables) {
      SCOPED_TRACE(table);
      const auto english = TableAt(kResources / "en.lproj" / table);
      const auto translated = TableAt(kResources / (language + ".lproj") / table);
      EXPECT_FALSE(english.empty());
      EXPECT_EQ(KeysOf(translated), KeysOf(english));
      for (const auto& [key, value] : translated) {
        EXPECT_FALSE(value.empty()) << key;
        // Compared with the key, not with the English value: where the key is itself a text, it
        // fixes which values are passed in, and a key that is an object's name has no conversions,
        // so its translation may have none either.
        EXPECT_EQ(ConversionsOf(value), ConversionsOf(key)) << key;
      }
    }
  }
}

// In every language, every text a person reads in the menus and the settings window comes
// from that language's table, and the hot keys read Ctrl+Alt.
TEST_F(Bundle, EveryTextOfTheNibsIsTranslatedInEveryLanguage) {
  for (const std::string& language : Languages()) {
    SCOPED_TRACE(language);
    // Must come before the window and the menus are made, because a nib's texts are chosen when an
    // object is built. It lasts for one turn of the loop, so each language starts from the earlier
    // locale.
    ScopedLocale locale((language + ".UTF-8").c_str());
    // The values of both tables are pooled, so this proves that a text is one of the language's
    // translations, not that it stands on the right control.
    std::set<std::string> translations;
    for (const char* table : {"main.strings", "USBMENUDOCK.strings"})
      for (const auto& [key, value] : TableAt(kResources / (language + ".lproj") / table)) translations.insert(value);
    const auto expectTranslated = [&](const std::string& text) {
      EXPECT_TRUE(!HasLetter(text) || translations.count(text)) << text;
    };

    WindowRef window = Preferences();
    const user::WindowView view = user::Windows().front();
    expectTranslated(view.title);
    for (const user::ControlView& control : view.controls) {
      expectTranslated(control.title);
      expectTranslated(control.text);
      for (const std::string& item : control.items) expectTranslated(item);
    }
    for (SInt32 id = 2; id <= 5; ++id) EXPECT_EQ(LabelBefore(view, ControlOf(window, 'HOTG', id)), "Ctrl+Alt+");
    DisposeWindow(window);

    IBNibRef nib = nullptr;
    ASSERT_EQ(CreateNibReference(CFSTR("main"), &nib), noErr);
    ASSERT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), noErr);
    DisposeNibReference(nib);
    // Made under the current locale and owned by this test until the ReleaseMenu below.
    MenuRef dock = CreateBundleDockMenu();
    ASSERT_NE(dock, nullptr);
    SetApplicationDockTileMenu(dock);
    std::vector<user::MenuView> menus = user::MenuBar();
    ASSERT_TRUE(user::DockMenu().has_value());
    // The dock menu joins the menus of the bar so that one loop checks them all. The optional has
    // been asserted to hold a value just before.
    menus.push_back(*user::DockMenu());
    for (const user::MenuView& menu : menus) {
      expectTranslated(menu.title);
      for (const user::MenuItemView& item : menu.items) expectTranslated(item.text);
    }
    // The dock lets go of the menu before the test's reference is released, so no language leaves
    // its menu behind for the next one.
    SetApplicationDockTileMenu(nullptr);
    ReleaseMenu(dock);

    // Key 19 is the 2 of the US layout. For the same press the KeyNames tests, which set no main
    // bundle, expect "Control+Option+2"; with this bundle every language, English included, must
    // read Ctrl+Alt.
    EXPECT_EQ(user::NameOfKeyPress({19, controlKey | optionKey}), "Ctrl+Alt+2");
  }
}

/*
 * Feeds lines to the text console and checks the reply as well as the events that reach the
 * application. The Console fixture loads the menu bar, Dock menu and settings window from the
 * built bundle and installs Record on the application target; a test sends lines through Perform,
 * compares the text, then compares the list in received. The window starts hidden, so tests of its
 * controls call ShowWindow first. Control numbers, IDs and titles in the expected texts come from
 * the bundle's nib and change with it. Hot keys, grabs and the simulated switch outlive a single
 * command, so tests set them up and clear them deliberately.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BundleMenus.h"
#include "Locale.h"
#include "carbon/Dock.h"
#include "carbon/HotKeys.h"
#include "carbon/Nibs.h"
#include "carbon/UserSide.h"
#include "corefoundation/CFBundle.h"
#include "frontends/console/ConsoleCommands.h"
#include "iokit/devices/SimulatedDesk.h"

namespace console = platform::console;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Spells a four-character code by taking the highest byte first: 0x53504331 gives 53, 50, 43, 31,
// which is "SPC1".
std::string Four(UInt32 code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((code >> shift) & 0xFF);
  return text;
}

// The stand-in with the bundle's menu bar, Dock menu and settings window, and a handler on the
// application that records what reaches it: commands by ID, hot keys by ID, other events by
// class and kind.
class Console : public testing::Test {
 protected:
  Console() {
    // Has to come before the nib is opened, because CreateNibReference looks for "main" in the
    // main bundle.
    platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
    IBNibRef nib = nullptr;
    CreateNibReference(CFSTR("main"), &nib);
    SetMenuBarFromNib(nib, CFSTR("MenuBar"));
    CreateWindowFromNib(nib, CFSTR("Preferences"), &window);
    // The window and the menu bar are already made and do not need the nib any longer.
    DisposeNibReference(nib);
    MenuRef dockMenu = CreateBundleDockMenu();
    SetApplicationDockTileMenu(dockMenu);
    // Gives up the fixture's own reference. The menu lives on through the Dock tile, from which
    // the tests fetch it again.
    if (dockMenu) ReleaseMenu(dockMenu);
    // Events of other kinds do not reach Record, so they cannot disturb the exact lists the tests
    // compare.
    const EventTypeSpec types[] = {{kEventClassCommand, kEventCommandProcess},
                                   {kEventClassKeyboard, kEventHotKeyPressed},
                                   {kEventClassSystem, kEventSystemUserSessionActivated},
                                   {kEventClassSystem, kEventSystemUserSessionDeactivated},
                                   {kEventClassApplication, kEventAppShown}};
    // Passing this as the user data is how the static Record finds the log of the current test.
    InstallEventHandler(GetApplicationEventTarget(), Record, std::size(types), types, this, &handler);
  }
  ~Console() override {
    // The handler holds a pointer to this fixture, so it must be gone before the object is; an
    // event arriving later would write into freed memory.
    RemoveEventHandler(handler);
    DisposeWindow(window);
    SetApplicationDockTileMenu(nullptr);
  }

  // Static because the event manager calls a plain function pointer; self is the fixture given at
  // installation.
  static OSStatus Record(EventHandlerCallRef, EventRef event, void* self) {
    auto& log = static_cast<Console*>(self)->received;
    if (GetEventClass(event) == kEventClassCommand) {
      HICommandExtended command{};
      GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
      log.push_back("command " + Four(command.commandID));
    } else if (GetEventClass(event) == kEventClassKeyboard) {
      EventHotKeyID id{};
      GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id);
      log.push_back("hot key " + Four(id.signature) + " " + std::to_string(id.id));
    } else {
      // Session and application events have no ID to read, so class and kind identify them: "macs
      // 11" is the session being switched out.
      log.push_back(Four(GetEventClass(event)) + " " + std::to_string(GetEventKind(event)));
    }
    // noErr means the event was handled, so it goes no further. That is why "ok", "cancel" or
    // "quit" is merely noted in these tests and has no other effect.
    return noErr;
  }

  // Drops the quit flag of the reply; tests that need it call PerformCommand themselves.
  static std::string Perform(const std::string& line) { return console::PerformCommand(line).text; }

  WindowRef window = nullptr;
  EventHandlerRef handler = nullptr;
  // Filled in order of arrival for the whole test, so ElementsAre checks the order and also that
  // nothing else came.
  std::vector<std::string> received;
};

TEST_F(Console, HelpGivesEveryCommandItsLine) {
  const std::string help = Perform("help");
  // The help line comes first and has no line break before it, so searching for "\nhelp " finds
  // nothing and gives npos. For that name the value to differ from is npos + 1, which wraps to 0,
  // so the check passes; the starts_with below covers the line instead.
  for (const std::string& name : console::CommandNames())
    EXPECT_NE(help.find("\n" + name + " "), std::string::npos + (name == "help")) << name;
  EXPECT_TRUE(help.starts_with("help [COMMAND]  "));
  // As many line breaks as commands: each command has exactly one line, and there is no heading or
  // trailer.
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), static_cast<long>(console::CommandNames().size()));
  EXPECT_EQ(Perform("help dock"),
            "dock [ITEM]               open the Dock tile menu and show it, or choose its item (number or text)\n");
  EXPECT_EQ(Perform("help bogus"), "no command 'bogus'; help lists them\n");
}

// The reply is written without its final line break, which the test adds.
struct Malformed {
  const char* line;
  const char* reply;
};

class MalformedCommands : public Console, public testing::WithParamInterface<Malformed> {};

TEST_P(MalformedCommands, SayWhatIsAcceptedAndChangeNothing) {
  // With a switch on the desk, a bad "plug" line has something to replace by mistake; its ports
  // and its plugged state are checked at the end.
  platform::devices::desk::PlugInNew({platform::devices::SwitchChoice::kHID, 4});
  // Without a shown window, the click and choose lines would be answered with "no window is shown"
  // before their control was looked up.
  ShowWindow(window);
  EXPECT_EQ(Perform(GetParam().line), std::string(GetParam().reply) + "\n");
  EXPECT_THAT(received, IsEmpty());
  EXPECT_EQ(platform::devices::desk::OnDesk().ports, 4);
  EXPECT_TRUE(platform::devices::desk::IsPluggedIn());
}

// The lines fail at different stages: an unknown word, wrong arguments, an open quote, a missing
// control or item. 65537 and 65539 are 65536 + 1 and 65536 + 3; cut to 16 bits they would turn
// into the valid items 1 and 3, so these lines guard against a number being shortened before it is
// checked. Tests are named by index because gtest allows no spaces or punctuation in names.
INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedCommands,
    testing::Values(
        Malformed{"bogus 1",
                  "unknown command 'bogus'; commands: help hotkey key dock menu show form click choose focus press ok "
                  "cancel close session plug unplug computer hang switch quit"},
        Malformed{"hotkey 1 2",
                  "usage: hotkey [PORT]             show the hot keys, or press the one registered for the port (1 to 4)"},
        Malformed{"hotkey two",
                  "usage: hotkey [PORT]             show the hot keys, or press the one registered for the port (1 to 4)"},
        Malformed{"key ctrl+hyper+2",
                  "unknown key 'ctrl+hyper+2'; keys are named like ctrl+option+2, f5, esc, shift+a"},
        Malformed{"press", "usage: press KEY                 press a key, e.g. press f5 in a focused hot key field"},
        Malformed{"session sideways",
                  "usage: session [out|in]          show whether the login session is active, or switch it out or back "
                  "in"},
        Malformed{"dock 2", "there is no such item to choose"},
        Malformed{"dock Computer 9", "the Dock menu has no item 'Computer 9'"},
        Malformed{"menu Save", "the menu bar has no item 'Save'"},
        Malformed{"click \"Buzzer", "a quoted word has no closing quote"},
        Malformed{"click OPTG 99", "no control 'OPTG 99' in the window; form lists them"},
        Malformed{"click Buzzer twice", "no control 'Buzzer twice' in the window; form lists them"},
        Malformed{"choose OPTG 13",
                  "usage: choose CONTROL ITEM       choose an item of a popup button (number or text)"},
        Malformed{"choose OPTG 99 1", "no control 'OPTG 99' in the window; form lists them"},
        Malformed{"choose OPTG 13 7", "there is no such item to choose"},
        Malformed{"choose OPTG 13 65537", "the control has no item '65537'"},
        Malformed{"menu 65537 1", "there is no such item to choose"},
        Malformed{"dock 65539", "the Dock menu has no item '65539'"},
        Malformed{"choose OPTG 13 seven", "the control has no item 'seven'"},
        Malformed{"plug serial", "plug takes hid[:PORTS] (2 to 4 ports) or usb[:PORTS] (2 or 4 ports)"},
        Malformed{"plug none", "plug takes hid[:PORTS] (2 to 4 ports) or usb[:PORTS] (2 or 4 ports)"},
        Malformed{"plug", "the switch is plugged in already"},
        Malformed{"ok now", "usage: ok                        press the front window's default button (OK)"}),
    [](const testing::TestParamInfo<Malformed>& info) { return "line" + std::to_string(info.index); });

TEST_F(Console, ShowsTheDockMenuAsAPersonSeesItAndChoosesItsItems) {
  MenuRef dockMenu = GetApplicationDockTileMenu();
  // Items 4, 5 and 6 are given one state each: ticked, hidden, and visible but disabled.
  SetItemMark(dockMenu, 4, checkMark);
  ChangeMenuItemAttributes(dockMenu, 5, kMenuItemAttrHidden | kMenuItemAttrDisabled, 0);
  ChangeMenuItemAttributes(dockMenu, 6, kMenuItemAttrDisabled, 0);
  // The hidden item 5 is left out but keeps its number, so the list goes from 4 to 6, and
  // separators count as well. A number typed after "dock" therefore means the item's real place in
  // the menu.
  EXPECT_EQ(Perform("dock"),
            "Dock menu\n"
            "  1    Orrendel  (disabled)\n"
            "      ----\n"
            "  3    Computer 1\n"
            "  4  ✓ Computer 2\n"
            "  6    Computer 4  (disabled)\n"
            "      ----\n"
            "  8    Start Auto-Scan\n");
  EXPECT_EQ(Perform("dock 3"), "");
  // Text is matched without regard to case; the quotes in the next line hold words together as one
  // argument.
  EXPECT_EQ(Perform("dock computer 2"), "");
  EXPECT_EQ(Perform("dock \"Start Auto-Scan\""), "");
  EXPECT_EQ(Perform("dock 5"), "there is no such item to choose\n") << "hidden";
  EXPECT_EQ(Perform("dock 6"), "there is no such item to choose\n") << "disabled";
  // Five lines asked for an item and three commands arrived: the hidden and the disabled item sent
  // nothing.
  EXPECT_THAT(received, ElementsAre("command SPC1", "command SPC2", "command Auto"));
}

TEST_F(Console, ShowsTheMenuBarAndChoosesByTextOrNumbers) {
  EXPECT_EQ(Perform("menu"),
            "menu 1 \"Orrendel\"\n"
            "  1    Preferences…\n"
            "      ----\n"
            "  3    Quit Orrendel\n");
  // The start of the text is enough, in either case and without the ellipsis; "Quit" finds "Quit
  // Orrendel" the same way.
  EXPECT_EQ(Perform("menu preferences"), "");
  // Two numbers mean menu and item, here the third item of the first menu. Item 2, tried below, is
  // a separator and cannot be chosen.
  EXPECT_EQ(Perform("menu 1 3"), "");
  EXPECT_EQ(Perform("menu Quit"), "");
  EXPECT_EQ(Perform("menu 1 2"), "there is no such item to choose\n");
  EXPECT_THAT(received, ElementsAre("command pref", "command quit", "command quit"));
}

TEST_F(Console, ShowsTheFrontWindowAsAFormOfItsVisibleControls) {
  EXPECT_EQ(Perform("form"), "no window is shown; menu Preferences opens the settings\n");
  ShowWindow(window);
  ControlRef control = nullptr;
  // A control's ID is a signature with a number, and the console writes it the same way, as "OPTG
  // 16".
  const ControlID hub2{'OPTG', 16}, hub2Port{'OPTG', 17}, buzzer{'OPTG', 11};
  GetControlByID(window, &hub2, &control);
  // Hiding this control and the next takes their lines out of the form without renumbering the
  // rest: the expected list goes from #19 straight to #22.
  HideControl(control);
  GetControlByID(window, &hub2Port, &control);
  HideControl(control);
  GetControlByID(window, &buzzer, &control);
  // Sets the value directly, without a click, so the form must read the control's present state to
  // show "on".
  SetControl32BitValue(control, 1);
  const std::string form = Perform("form");
  EXPECT_TRUE(
      form.starts_with("window \"Orrendel Preferences\"\n"
                       "  #1 group \"Hot Keys\"\n"
                       "  #2 label: \"Computer 1:\"\n"
                       "  #3 label: \"Ctrl+Alt+\"\n"
                       "  #4 text field HOTG 2: \"\"\n"))
      << form;
  EXPECT_NE(form.find("  #15 checkbox OPTG 11 \"Buzzer\": on\n"
                      "  #16 checkbox OPTG 12 \"Fix audio to computer\": off\n"
                      "  #17 popup OPTG 13: \"1\" of \"1\" \"2\" \"3\" \"4\"\n"
                      "  #18 checkbox OPTG 14 \"Fix USB hub 1 to computer\": off\n"
                      "  #19 popup OPTG 15: \"1\" of \"1\" \"2\" \"3\" \"4\"\n"
                      "  #22 popup OPTG 18 \"Auto-scan period (seconds):\": \"5\" of \"5\" \"10\""),
            std::string::npos)
      << form;
  EXPECT_TRUE(
      form.ends_with("  #23 popup OPTG 20 \"Switch trigger key:\": \"Scroll Lock\" of \"Scroll Lock\" \"Num Lock\" "
                     "\"Caps Lock\" \"F12\" \"Escape\"\n"
                     "  #25 button \"Cancel\", cancel\n"
                     "  #26 button \"OK\", default\n"))
      << form;
}

TEST_F(Console, ClicksAndChoosesAsAPersonCanAndShowsTheControlAfter) {
  ShowWindow(window);
  // The same checkbox is named by ID, by title and by its number in the form. Each click turns it
  // over, so the replies go on, off, on.
  EXPECT_EQ(Perform("click OPTG 11"), "  #15 checkbox OPTG 11 \"Buzzer\": on\n");
  EXPECT_EQ(Perform("click buzzer"), "  #15 checkbox OPTG 11 \"Buzzer\": off\n");
  EXPECT_EQ(Perform("click #15"), "  #15 checkbox OPTG 11 \"Buzzer\": on\n");
  // The first two words are the ID and the last one the item. The next line chooses by number of
  // the control and text of the item instead.
  EXPECT_EQ(Perform("choose OPTG 13 3"), "  #17 popup OPTG 13: \"3\" of \"1\" \"2\" \"3\" \"4\"\n");
  EXPECT_EQ(Perform("choose #23 f12"),
            "  #23 popup OPTG 20 \"Switch trigger key:\": \"F12\" of \"Scroll Lock\" \"Num Lock\" \"Caps Lock\" \"F12\" "
            "\"Escape\"\n");

  ControlRef group = nullptr;
  const ControlID options{'OPTG', 10};
  GetControlByID(window, &options, &group);
  // The Buzzer box lies inside this group and becomes unusable with it, though it was not disabled
  // itself.
  DisableControl(group);
  EXPECT_EQ(Perform("click OPTG 11"), "that control cannot be used now (hidden, disabled or inactive)\n");
  // The refused click changed nothing: the box is still on from the third click above, now marked
  // disabled.
  EXPECT_EQ(Perform("form").find("  #15 checkbox OPTG 11 \"Buzzer\": on, disabled\n") != std::string::npos, true);
}

TEST_F(Console, TypesIntoTheFocusedFieldAndPressesTheWindowsButtons) {
  ShowWindow(window);
  // Keys go to the focused field, so this has to come before "press a".
  EXPECT_EQ(Perform("focus HOTG 3"), "  #7 text field HOTG 3: \"\", focused\n");
  EXPECT_EQ(Perform("press a"), "  #7 text field HOTG 3: \"a\", focused\n");
  // The window remains in front after both buttons, because Record takes the command and nothing
  // here hides the window.
  EXPECT_EQ(Perform("ok"), "front window \"Orrendel Preferences\"\n");
  EXPECT_EQ(Perform("cancel"), "front window \"Orrendel Preferences\"\n");
  // Command IDs have four characters, so "ok" arrives padded with two spaces.
  EXPECT_THAT(received, ElementsAre("command ok  ", "command not!"));
  // The settings window hides itself when its close box is clicked.
  EventHandlerRef closing = nullptr;
  const EventTypeSpec close{kEventClassWindow, kEventWindowClose};
  // A lambda without captures can serve as the plain function pointer needed here; the window
  // reaches it through the user data.
  InstallEventHandler(
      GetWindowEventTarget(window),
      [](EventHandlerCallRef, EventRef, void* shown) -> OSStatus {
        HideWindow(static_cast<WindowRef>(shown));
        return noErr;
      },
      1, &close, window, &closing);
  EXPECT_EQ(Perform("close"), "no window is shown\n");
  EXPECT_EQ(Perform("ok"), "no window is shown; menu Preferences opens the settings\n");
  // Taken off while the window still exists; the fixture's destructor disposes of it afterwards.
  RemoveEventHandler(closing);
}

// Grabs whose desktop assigned port 2's hot key a trigger of its own.
class AssigningGrabs : public platform::carbon::HotKeyGrabs {
 public:
  // Reports success without grabbing anything, so the test needs no desktop.
  OSStatus Grab(const platform::carbon::RegisteredHotKey&) override { return noErr; }
  void Release(const platform::carbon::RegisteredHotKey&) override {}
  std::string AssignedTrigger(const platform::carbon::RegisteredHotKey& hotKey) const override {
    // An empty answer means no trigger of the desktop's own, and the list then shows the
    // registered keys, as for port 1 below.
    return hotKey.id.id == 2 ? "Super+F2" : "";
  }
};

TEST_F(Console, ShowsTheHotKeysAsTheDesktopAssignedThem) {
  EXPECT_EQ(Perform("hotkey"), "no hot keys are registered\n");
  EventHotKeyRef first = nullptr, second = nullptr;
  // The ID's number, not its signature, is the port in the console's list; control and option
  // print as Ctrl and Alt.
  ASSERT_EQ(RegisterEventHotKey(18, controlKey | optionKey, {'PCH1', 1}, GetApplicationEventTarget(), 0, &first),
            noErr);
  ASSERT_EQ(RegisterEventHotKey(19, controlKey | optionKey, {'PCH2', 2}, GetApplicationEventTarget(), 0, &second),
            noErr);
  EXPECT_EQ(Perform("hotkey"), "port 1: Ctrl+Alt+1\nport 2: Ctrl+Alt+2\n");
  AssigningGrabs grabs;
  // From here the list asks grabs about each key that was already registered, and adds
  // "(working)", which it left out before.
  platform::carbon::UseHotKeyGrabs(&grabs);
  EXPECT_EQ(Perform("hotkey"), "port 1: Ctrl+Alt+1 (working)\nport 2: Super+F2 (working)\n");
  EXPECT_EQ(Perform("hotkey 2"), "pressed Ctrl+Alt+2\n") << "the press is still the registered one";
  // grabs is a local object, so the pointer to it must be withdrawn before the test returns.
  platform::carbon::UseHotKeyGrabs(nullptr);
  UnregisterEventHotKey(first);
  UnregisterEventHotKey(second);
}

// A name as the hot key file may hold it: bytes the terminal would act on are shown escaped.
TEST_F(Console, ControlCharactersInAFieldAreShownEscaped) {
  ShowWindow(window);
  ControlRef field = nullptr;
  // The first hot key field, which the form lists as #4.
  const ControlID port1{'HOTG', 2};
  ASSERT_EQ(GetControlByID(window, &port1, &field), noErr);
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"\x1b]2;owned\x07\x1b[2J", "\\x1b]2;owned\\x07\\x1b[2J"},
      {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
      {"del\x7f", "del\\x7f"},
      {"csi \xc2\x9b 2J", "csi \\u009b 2J"},  // a control character beyond ASCII
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"8 (Numeric Pad)", "8 (Numeric Pad)"},
  };
  for (const auto& c : cases) {
    // The length is given explicitly, so control bytes are stored like any others.
    SetControlData(field, kControlEntireControl, kControlEditTextTextTag, static_cast<Size>(c.name.size()),
                   c.name.data());
    // Closing quote and line break are part of the search, so a raw byte left at the end of the
    // name would make it fail.
    EXPECT_NE(Perform("form").find("  #4 text field HOTG 2: \"" + c.shown + "\"\n"), std::string::npos)
        << Perform("form");
  }
}

TEST_F(Console, PressesHotKeysByPortOrByTheirKeys) {
  EventHotKeyRef hotKey = nullptr;
  ASSERT_EQ(RegisterEventHotKey(19, controlKey | optionKey, {'PCH2', 2}, GetApplicationEventTarget(), 0, &hotKey),
            noErr);
  EXPECT_EQ(Perform("hotkey 2"), "pressed Ctrl+Alt+2\n");
  // "option" and "Alt" name the same modifier, and case does not matter, so both spellings press
  // the registered key.
  EXPECT_EQ(Perform("key ctrl+option+2"), "pressed Ctrl+Alt+2\n");
  EXPECT_EQ(Perform("key Control+Alt+2"), "pressed Ctrl+Alt+2\n");
  // Any known key can be pressed; with no hot key on F5 the reply is the same but no event
  // follows, hence three entries for five lines.
  EXPECT_EQ(Perform("key f5"), "pressed F5\n");
  EXPECT_EQ(Perform("hotkey 3"), "no hot key is registered for port 3\n");
  EXPECT_THAT(received, ElementsAre("hot key PCH2 2", "hot key PCH2 2", "hot key PCH2 2"));
  UnregisterEventHotKey(hotKey);
}

TEST_F(Console, SwitchesTheSessionShowsTheApplicationAndQuits) {
  EXPECT_EQ(Perform("session"), "the login session is active\n");
  EXPECT_EQ(Perform("session out"), "");
  EXPECT_EQ(Perform("session"), "the login session is switched out\n");
  // Also leaves the login session active, as the first check of this test expects to find it.
  EXPECT_EQ(Perform("session in"), "");
  EXPECT_EQ(Perform("session"), "the login session is active\n");
  EXPECT_EQ(Perform("show"), "");
  // A second "show", which is why "appl 108" appears twice in the list below.
  EXPECT_FALSE(console::PerformCommand("show").quit);
  // Quitting has two sides: the flag in the reply, and the quit command sent to the application.
  const console::Reply quit = console::PerformCommand("quit");
  EXPECT_TRUE(quit.quit);
  EXPECT_EQ(quit.text, "");
  EXPECT_THAT(received, ElementsAre("macs 11", "macs 10", "appl 108", "appl 108", "command quit"));
}

TEST_F(Console, PlugsUnplugsAndShowsTheSimulatedSwitch) {
  EXPECT_EQ(Perform("switch"), "switch: none\n");
  // "plug" without a kind puts back the switch at hand, so it has nothing to do while there is
  // none.
  EXPECT_EQ(Perform("plug"), "there is no switch at hand; plug hid or plug usb brings one\n");
  EXPECT_EQ(Perform("unplug"), "no switch is plugged in\n");
  EXPECT_EQ(Perform("plug hid:3"), "switch: hid, 3 ports, plugged in\n");
  EXPECT_EQ(Perform("switch"),
            "switch: hid, 3 ports, plugged in\n"
            "  port: selected 1, settled 1; available 1 2 3\n"
            "  buzzer on; auto-scan off; every 10 s; trigger key 0x47\n"
            "  audio follows the selected port; hub 1 follows the selected port; hub 2 follows the selected port\n");
  // Unplugging keeps the switch with its kind and ports; the plain "plug" that follows brings back
  // the same hid switch with 3 ports.
  EXPECT_EQ(Perform("unplug"), "switch: hid, 3 ports, unplugged\n");
  EXPECT_EQ(Perform("plug"), "switch: hid, 3 ports, plugged in\n");
  EXPECT_EQ(Perform("plug usb:2"), "switch: usb, 2 ports, plugged in\n");
  // Plugging in another kind replaced the HID switch and did not add a second one.
  EXPECT_EQ(platform::devices::desk::HIDSwitch(), nullptr);
}

TEST_F(Console, TurnsTheComputerOnAPortOnOrOffSoThatTheSwitchListsThePortOrNot) {
  const char kWrong[] = "computer takes a port of the switch and on or off\n";
  EXPECT_EQ(Perform("computer 2 off"), kWrong) << "no switch at hand";
  EXPECT_EQ(Perform("plug hid:3"), "switch: hid, 3 ports, plugged in\n");
  // The reply is the port line read afterwards: port 2 leaves the available ones while the
  // selected port stays.
  EXPECT_EQ(Perform("computer 2 off"), "port: selected 1, settled 1; available 1 3\n");
  EXPECT_EQ(Perform("computer 3 off"), "port: selected 1, settled 1; available 1\n");
  EXPECT_EQ(Perform("computer 2 on"), "port: selected 1, settled 1; available 1 2\n");
  // On a switch with 3 ports, 4 and 0 lie just outside the range; the others lack a word or have a
  // wrong one. All get the same reply.
  for (const char* wrong : {"computer", "computer 4 off", "computer 0 on", "computer 2", "computer 2 maybe", "computer x on"})
    EXPECT_EQ(Perform(wrong), kWrong) << wrong;
  // A new switch starts with all its computers on: port 3, off on the previous one, is available
  // again below. The port line for usb shows no settled port.
  EXPECT_EQ(Perform("plug usb:4"), "switch: usb, 4 ports, plugged in\n");
  EXPECT_EQ(Perform("computer 4 off"), "port: selected 1; available 1 2 3\n");
}

TEST_F(Console, AnEmptyLineDoesNothing) {
  // A line of blanks counts as empty and is not reported as an unknown command.
  EXPECT_EQ(Perform("   "), "");
  EXPECT_FALSE(console::PerformCommand("").quit);
  EXPECT_THAT(received, IsEmpty());
}

}  // namespace

// The console speaks the person's language: its help, its answers and its read-outs; the
// commands and key names typed stay the same.
TEST_F(Console, SpeaksTheUsersLanguage) {
  EventHotKeyRef hotKey = nullptr;
  ASSERT_EQ(RegisterEventHotKey(19, controlKey | optionKey, {'PCH2', 2}, GetApplicationEventTarget(), 0, &hotKey),
            noErr);
  // The expected texts are the translations in the built bundle's own tables, so a change of
  // wording there must be repeated here. The last case uses de_AT and is answered in German.
  const struct {
    const char* language;
    const char* line;
    const char* reply;
  } cases[] = {
      {"de_DE.UTF-8", "hotkey 2", "gedrückt: Ctrl+Alt+2"},
      {"fr_FR.UTF-8", "hotkey 2", "appuyé : Ctrl+Alt+2"},
      {"es_ES.UTF-8", "key ctrl+option+2", "pulsado: Ctrl+Alt+2"},
      {"de_DE.UTF-8", "help unplug", "unplug                    den Umschalter abziehen"},
      {"fr_FR.UTF-8", "bogus", "commande inconnue 'bogus' ; commandes : help hotkey key dock menu show form click choose "
                               "focus press ok cancel close session plug unplug computer hang switch quit"},
      {"es_ES.UTF-8", "hotkey 3", "no hay atajo registrado para el puerto 3"},
      {"de_DE.UTF-8", "unplug extra", "Aufruf: unplug                    den Umschalter abziehen"},
      {"de_AT.UTF-8", "ok", "kein Fenster ist offen; menu Einstellungen öffnet die Einstellungen"},
  };
  for (const auto& c : cases) {
    // Set inside the loop so that each line is answered in its own language and the previous
    // setting returns before the next case.
    ScopedLocale locale(c.language);
    EXPECT_EQ(Perform(c.line), std::string(c.reply) + "\n") << c.language << " " << c.line;
  }
  UnregisterEventHotKey(hotKey);
}

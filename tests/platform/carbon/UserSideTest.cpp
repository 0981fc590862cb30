/*
 * Plays a person at the screen, pressing keys, clicking controls, choosing menu items and closing
 * windows through platform::user, and checks which Carbon event targets hear of it, in what order
 * and with what status. A typical test watches one or more targets with an EventLog, acts, then
 * compares the recorded "name class/kind" entries. What a handler returns steers the event:
 * eventNotHandledErr lets it travel on to the next target or to the standard behaviour, noErr ends
 * its journey. The fixture supplies the window under test and checks on teardown that no event is
 * left alive and no object was misused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UserSideRecorder.h"
#include "carbon/Controls.h"
#include "carbon/Dock.h"
#include "carbon/EventLoop.h"
#include "carbon/HotKeys.h"
#include "carbon/Menus.h"
#include "carbon/Processes.h"
#include "carbon/UserSide.h"
#include "carbon/Windows.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "system/LiveObjects.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace user = platform::user;

namespace {

// Rect fields run top, left, bottom, right, so this is 20 high and 100 wide. The fixture's
// controls all share it, which does no harm because the tests address controls by ID, title or
// command and not by position.
const Rect kFrame{10, 10, 30, 110};
const ControlID kButton{'OKAY', 1};

// Use it on command events only, since another event class carries a different direct object. The
// struct starts zeroed, so a failed read reports a test failure and returns zeros instead of stray
// memory.
HICommandExtended CommandOf(EventRef event) {
  HICommandExtended command{};
  EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command),
            noErr);
  return command;
}

// A shown window with a hot key field, a checkbox and a popup in an option group, and a button.
class UserSide : public testing::Test {
 protected:
  // Each creation call writes its control into the shared made slot while Make's arguments are
  // evaluated, so the slot is filled before Make's body reads it.
  UserSide() {
    const Rect bounds{100, 100, 400, 500};
    CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &bounds, &window);
    SetWindowTitleWithCFString(window, CFSTR("Preferences"));
    field = Make(CreateEditUnicodeTextControl(window, &kFrame, CFSTR(""), false, nullptr, &made), {'HOTG', 2});
    group = Make(CreateGroupBoxControl(window, &kFrame, CFSTR("Options"), true, &made), {'OPTG', 10});
    box = Make(CreateCheckBoxControl(window, &kFrame, CFSTR("Fix audio"), 0, true, &made), {'OPTG', 12});
    popup = Make(CreatePopupButtonControl(window, &kFrame, CFSTR(""), 0, false, 0, 0, 0, &made), {'OPTG', 13});
    button = Make(CreatePushButtonControl(window, &kFrame, CFSTR("OK"), &made), kButton);
    // Embedding makes the group the parent of both controls. Several tests disable only the group
    // and expect its children to become unusable.
    EmbedControl(box, group);
    EmbedControl(popup, group);
    SetControlCommandID(button, kHICommandOK);
    MenuRef menu = nullptr;
    // The items go into the menu the popup already holds, so no menu is created or released here.
    GetControlData(popup, kControlEntireControl, kControlPopupButtonMenuRefTag, sizeof menu, &menu, nullptr);
    for (const char* text : {"1", "2", "3"}) {
      CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
      AppendMenuItemTextWithCFString(menu, string, 0, 0, nullptr);
      // Balances the Create call above; the read-out test later finds the texts "1", "2" and "3"
      // still in the menu.
      CFRelease(string);
    }
    // Menu item indices start at 1, so this is the item "3". It gives the tests an item that
    // exists but cannot be chosen.
    ChangeMenuItemAttributes(menu, 3, kMenuItemAttrDisabled, 0);
    ShowWindow(window);
  }
  // A test may have closed the window itself through its close box, so it is disposed only if
  // still live. Logs local to a test body are gone by now, so their handlers were removed while
  // the window and its controls still existed.
  ~UserSide() override {
    if (platform::live::IsLive("Window", window)) DisposeWindow(window);
    EXPECT_EQ(platform::live::Count("EventRef"), 0u);
    EXPECT_EQ(platform::live::Misuses(), 0u);
  }

  // Tags the control just created and hands it back. It reads made and not a parameter, so it must
  // directly wrap the creation call that filled the slot. A failed creation is reported but does
  // not stop the constructor.
  ControlRef Make(OSStatus status, ControlID id) {
    EXPECT_EQ(status, noErr);
    SetControlID(made, &id);
    return made;
  }

  // A Dock tile menu like the application's: a title line, a separator and two ports.
  static MenuRef DockMenu() {
    MenuRef menu = nullptr;
    CreateNewMenu(0, 0, &menu);
    AppendMenuItemTextWithCFString(menu, CFSTR("Orrendel"), kMenuItemAttrDisabled, 0, nullptr);
    // The separator takes up an index of its own, so the two ports are items 3 and 4.
    AppendMenuItemTextWithCFString(menu, nullptr, kMenuItemAttrSeparator, 0, nullptr);
    AppendMenuItemTextWithCFString(menu, CFSTR("Computer 1"), 0, 'SPC1', nullptr);
    AppendMenuItemTextWithCFString(menu, CFSTR("Computer 2"), 0, 'SPC2', nullptr);
    SetApplicationDockTileMenu(menu);
    // The Dock tile keeps the menu after this release. The returned reference is therefore
    // borrowed: callers may change the menu but must not release it.
    ReleaseMenu(menu);
    return menu;
  }

  WindowRef window = nullptr;
  // made is only the scratch slot for creation calls; the others keep their control for the whole
  // test.
  ControlRef made = nullptr, field = nullptr, group = nullptr, box = nullptr, popup = nullptr, button = nullptr;
};

// Both targets are watched for raw key downs as well as hot key presses, so the single entry
// proves two things: the press became a hot key event (kind 5), and no raw key down (kind 1)
// reached the field or the application.
TEST_F(UserSide, ARegisteredHotKeyGoesToItsTargetAndNowhereElse) {
  EventHotKeyRef hotKey = nullptr;
  ASSERT_EQ(RegisterEventHotKey(19, controlKey | optionKey, EventHotKeyID{'PCH2', 2}, GetApplicationEventTarget(), 0,
                                &hotKey),
            noErr);
  // Gives the field the focus, so an ordinary key press would have somewhere to land and the empty
  // text checked below means something.
  SetKeyboardFocus(window, field, kControlEditTextPart);
  EventLog log;
  const std::vector<EventTypeSpec> keys{{kEventClassKeyboard, kEventRawKeyDown},
                                        {kEventClassKeyboard, kEventHotKeyPressed}};
  log.Watch(GetControlEventTarget(field), "field", keys);
  log.Watch(GetApplicationEventTarget(), "application", keys, [](EventRef event) {
    EventHotKeyID id{};
    GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id);
    EXPECT_EQ(id.signature, 'PCH2');
    EXPECT_EQ(id.id, 2u);
    return noErr;
  });
  EXPECT_EQ(user::PressKey(19, controlKey | optionKey), noErr);
  EXPECT_THAT(log.entries, ElementsAre("application keyb/5"));
  EXPECT_EQ(user::Control(window, {'HOTG', 2})->text, "");
  // The registration is made with the application's target and not with the fixture's window, so
  // the test ends it itself.
  UnregisterEventHotKey(hotKey);
}

// The handler only looks: it returns eventNotHandledErr, so the field's own text input still runs
// after it. Returning noErr here would consume the keys and leave the field empty.
TEST_F(UserSide, AnyOtherKeyGoesToTheFocusedFieldWithItsCodeCharacterAndModifiers) {
  SetKeyboardFocus(window, field, kControlEditTextPart);
  std::vector<std::tuple<UInt32, char, UInt32>> seen;
  EventLog log;
  log.Watch(GetControlEventTarget(field), "field", {{kEventClassKeyboard, kEventRawKeyDown}}, [&](EventRef event) {
    UInt32 code = 0, modifiers = 0;
    char character = 0;
    EXPECT_EQ(GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof code, nullptr, &code), noErr);
    EXPECT_EQ(GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &character), noErr);
    EXPECT_EQ(GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr,
                                &modifiers),
              noErr);
    seen.emplace_back(code, character, modifiers);
    return eventNotHandledErr;
  });
  EXPECT_EQ(user::PressKey(19), noErr);
  EXPECT_EQ(user::PressKey(0, shiftKey), noErr);
  // The handler sees this key too, with character 0x10, but the field has nothing to insert, so
  // the press comes back as not handled.
  EXPECT_EQ(user::PressKey(96, controlKey | optionKey), eventNotHandledErr) << "F5 is no text";
  EXPECT_THAT(seen, ElementsAre(std::tuple<UInt32, char, UInt32>{19, '2', 0},
                                std::tuple<UInt32, char, UInt32>{0, 'A', shiftKey},
                                std::tuple<UInt32, char, UInt32>{96, 0x10, controlKey | optionKey}));
  // Key 19 gave "2", key 0 with shift gave "A", and key 96 added nothing.
  EXPECT_EQ(user::Control(window, {'HOTG', 2})->text, "2A") << "the field inserted what no handler consumed";
  // Virtual key codes run from 0 to 127, so 128 is refused as a parameter error.
  EXPECT_EQ(user::PressKey(128), paramErr);
}

// The watches have no inspect function and so pass every event on. The first press skips the
// unusable field and visits window, then application; the second, with the window hidden, reaches
// the application alone. That makes three entries, none of them from "grouped".
TEST_F(UserSide, AKeyWithoutAUsableFieldGoesToTheWindowOrTheApplication) {
  const std::vector<EventTypeSpec> key{{kEventClassKeyboard, kEventRawKeyDown}};
  ControlRef grouped = nullptr;
  CreateEditUnicodeTextControl(window, &kFrame, CFSTR(""), false, nullptr, &grouped);
  EmbedControl(grouped, group);
  SetKeyboardFocus(window, grouped, kControlEditTextPart);
  // Disables the parent and not the focused field itself: being inside a disabled group is enough
  // to keep keys away from the field.
  DisableControl(group);
  EventLog log;
  log.Watch(GetControlEventTarget(grouped), "grouped", key);
  log.Watch(GetWindowEventTarget(window), "window", key);
  log.Watch(GetApplicationEventTarget(), "application", key);
  user::PressKey(0);
  HideWindow(window);
  user::PressKey(0);
  EXPECT_THAT(log.entries, ElementsAre("window keyb/1", "application keyb/1", "application keyb/1"));
}

// Checks the key table directly, so it needs no window and does without the fixture.
TEST(UserSideKeys, TheUSLayoutGivesEachKeyItsCharacter) {
  struct Case {
    UInt32 keyCode, modifiers;
    char character;
  };
  // The less obvious rows: shift undoes caps lock on a letter, giving "a"; caps lock leaves a
  // digit alone, so key 18 stays "1"; the function keys listed share the character 0x10; and keys
  // 57 and 10 yield 0, meaning no character.
  const Case cases[] = {
      {19, 0, '2'},           {19, shiftKey, '@'},    {0, 0, 'a'},          {0, shiftKey, 'A'},
      {0, alphaLock, 'A'},    {0, alphaLock | shiftKey, 'a'}, {18, alphaLock, '1'}, {36, 0, '\r'},
      {76, 0, 0x03},          {48, 0, '\t'},          {49, 0, ' '},         {51, 0, 0x08},
      {117, 0, 0x7F},         {91, 0, '8'},           {96, 0, 0x10},        {122, 0, 0x10},
      {113, 0, 0x10},         {126, 0, 0x1E},         {57, 0, 0},           {10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyCode);
    EXPECT_EQ(user::CharacterOfKey(c.keyCode, c.modifiers), c.character);
  }
}

// The handler changes the menu while it is being opened, and the returned view must already show
// those changes. This is how an application can bring its Dock menu up to date just in time.
TEST_F(UserSide, OpeningTheDockMenuPopulatesItFirst) {
  EXPECT_FALSE(user::OpenDockMenu().has_value()) << "no Dock tile menu yet";
  MenuRef dock = DockMenu();
  EventLog log;
  log.Watch(GetApplicationEventTarget(), "application", {{kEventClassMenu, kEventMenuPopulate}},
            [&](EventRef event) {
              MenuRef menu = nullptr;
              EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeMenuRef, nullptr, sizeof menu, nullptr,
                                          &menu),
                        noErr);
              EXPECT_EQ(menu, dock);
              // Menu calls count items from 1, while the view's vector counts from 0, so item 3
              // here is items[2] below. Hidden items are left out of the view, so entries behind a
              // hidden one would shift further.
              SetItemMark(menu, 3, checkMark);
              ChangeMenuItemAttributes(menu, 4, kMenuItemAttrHidden | kMenuItemAttrDisabled, 0);
              return noErr;
            });
  const std::optional<user::MenuView> view = user::OpenDockMenu();
  ASSERT_TRUE(view.has_value());
  EXPECT_THAT(log.entries, ElementsAre("application menu/9"));
  // Four items less the hidden one. The check is an ASSERT because the lines below index into the
  // vector.
  ASSERT_EQ(view->items.size(), 3u) << "the hidden port is not seen";
  EXPECT_EQ(view->items[0].text, "Orrendel");
  EXPECT_FALSE(view->items[0].enabled);
  EXPECT_TRUE(view->items[1].separator);
  EXPECT_EQ(view->items[2].text, "Computer 1");
  EXPECT_EQ(view->items[2].mark, checkMark);
  EXPECT_EQ(user::DockMenu()->items.size(), 3u);
}

// The person reads an item's words in their language and knows what they mean: the view
// carries the key of the bundle's strings that gave the text, and no key for a text set as is.
TEST_F(UserSide, TheMenuViewCarriesTheKeyOfATextFromTheBundle) {
  MenuRef dock = DockMenu();
  // The second argument is the key, the third the text to use if the key has no entry. Key and
  // text differ on purpose, so the checks below can tell them apart.
  CFStringRef text = CFBundleCopyLocalizedString(nullptr, CFSTR("Stop Auto-Scan"), CFSTR("Auto-Scan beenden"), nullptr);
  SetMenuItemTextWithCFString(dock, 3, text);
  CFRelease(text);
  const std::optional<user::MenuView> view = user::OpenDockMenu();
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->items[2].text, "Auto-Scan beenden");
  EXPECT_EQ(view->items[2].textKey, "Stop Auto-Scan");
  EXPECT_EQ(view->items[3].textKey, "") << "Computer 2, set from a plain string";
  // This plain string has the same characters as the key, yet the view must report no key: where
  // the text came from decides, not what it says. It also shows that setting a new text drops the
  // earlier key.
  SetMenuItemTextWithCFString(dock, 3, CFSTR("Stop Auto-Scan"));
  EXPECT_EQ(user::DockMenu()->items[2].textKey, "") << "set again from a plain string";
}

// Opening the menu comes first, so the populate event precedes the command. The command then goes
// straight to the application: the window is watched for it as well but records nothing.
TEST_F(UserSide, ChoosingADockMenuItemSendsItsCommandToTheApplication) {
  MenuRef dock = DockMenu();
  std::vector<HICommandExtended> commands;
  EventLog log;
  log.Watch(GetWindowEventTarget(window), "window", {{kEventClassCommand, kEventCommandProcess}});
  log.Watch(GetApplicationEventTarget(), "application",
            {{kEventClassMenu, kEventMenuPopulate}, {kEventClassCommand, kEventCommandProcess}}, [&](EventRef event) {
              // A populate event's direct object is a menu, so only command events may be read
              // with CommandOf.
              if (GetEventClass(event) == kEventClassCommand) commands.push_back(CommandOf(event));
              return noErr;
            });
  EXPECT_EQ(user::ChooseDockMenuItem(4), noErr);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].attributes, kHICommandFromMenu);
  EXPECT_EQ(commands[0].commandID, 'SPC2');
  EXPECT_EQ(commands[0].source.menu.menuRef, dock);
  EXPECT_EQ(commands[0].source.menu.menuItemIndex, 4);
  EXPECT_THAT(log.entries, ElementsAre("application menu/9", "application cmds/1"));

  log.entries.clear();
  EXPECT_EQ(user::ChooseDockMenuItem(1), menuItemNotFoundErr) << "the disabled title line";
  EXPECT_EQ(user::ChooseDockMenuItem(2), menuItemNotFoundErr) << "a separator";
  ChangeMenuItemAttributes(dock, 3, kMenuItemAttrHidden, 0);
  EXPECT_EQ(user::ChooseDockMenuItem(3), menuItemNotFoundErr) << "a hidden port";
  // The menu has four items, so index 9 does not exist and gets the same answer as an item that
  // cannot be chosen.
  EXPECT_EQ(user::ChooseDockMenuItem(9), menuItemNotFoundErr);
  // Each of the four refused choices still opened the menu and populated it, but none sent a
  // command. The count of 1 below is left from the first choice.
  EXPECT_THAT(log.entries, ElementsAre("application menu/9", "application menu/9", "application menu/9",
                                       "application menu/9"));
  EXPECT_EQ(commands.size(), 1u);
}

TEST_F(UserSide, AMenuBarCommandGoesToTheFrontWindowFirstThenToTheApplication) {
  MenuRef application = nullptr;
  CreateNewMenu(1, 0, &application);
  SetMenuTitleWithCFString(application, CFSTR("Orrendel"));
  AppendMenuItemTextWithCFString(application, CFSTR("Preferences…"), 0, kHICommandPreferences, nullptr);
  MenuBarHandle bar = platform::carbon::NewMenuBar({application});
  SetMenuBar(bar);
  // The installed bar keeps the menu, so the test can drop its own bar handle and menu reference
  // here and still use application below. Both must come after SetMenuBar.
  DisposeMenuBar(bar);
  ReleaseMenu(application);

  const std::vector<EventTypeSpec> types{{kEventClassMenu, kEventMenuPopulate},
                                         {kEventClassCommand, kEventCommandProcess}};
  HICommandExtended command{};
  EventLog log;
  // The menu and window watches return eventNotHandledErr, which is what lets both events go on to
  // the application.
  log.Watch(GetMenuEventTarget(application), "menu", types);
  log.Watch(GetWindowEventTarget(window), "window", types);
  log.Watch(GetApplicationEventTarget(), "application", types, [&](EventRef event) {
    if (GetEventClass(event) == kEventClassCommand) command = CommandOf(event);
    return noErr;
  });
  ASSERT_EQ(user::MenuBar().size(), 1u);
  // Menu and item are both counted from 1.
  EXPECT_EQ(user::ChooseMenuBarItem(1, 1), noErr);
  EXPECT_THAT(log.entries, ElementsAre("menu menu/9", "application menu/9", "window cmds/1", "application cmds/1"));
  EXPECT_EQ(command.commandID, kHICommandPreferences);
  EXPECT_EQ(command.attributes, kHICommandFromMenu);
  EXPECT_EQ(command.source.menu.menuRef, application);
  EXPECT_EQ(command.source.menu.menuItemIndex, 1);

  log.entries.clear();
  // With no shown window in front, the command skips that step and goes directly to the
  // application; the populate route through the menu is unchanged.
  HideWindow(window);
  EXPECT_EQ(user::ChooseMenuBarItem(1, 1), noErr);
  EXPECT_THAT(log.entries, ElementsAre("menu menu/9", "application menu/9", "application cmds/1"));
  EXPECT_EQ(user::ChooseMenuBarItem(2, 1), menuNotFoundErr);
}

// Hit and command each climb from button to window to application. The application answers the hit
// with noErr and the command is still sent, so taking the hit does not cancel the command.
TEST_F(UserSide, AClickOnAButtonReportsTheHitThenSendsItsCommandUpToTheApplication) {
  const std::vector<EventTypeSpec> types{{kEventClassControl, kEventControlHit},
                                         {kEventClassCommand, kEventCommandProcess}};
  HICommandExtended command{};
  EventLog log;
  log.Watch(GetControlEventTarget(button), "button", types);
  log.Watch(GetWindowEventTarget(window), "window", types);
  log.Watch(GetApplicationEventTarget(), "application", types, [&](EventRef event) {
    if (GetEventClass(event) == kEventClassCommand) command = CommandOf(event);
    return noErr;
  });
  EXPECT_EQ(user::ClickControl(window, kButton), noErr);
  EXPECT_THAT(log.entries, ElementsAre("button cntl/1", "window cntl/1", "application cntl/1", "button cmds/1",
                                       "window cmds/1", "application cmds/1"));
  EXPECT_EQ(command.attributes, kHICommandFromControl);
  EXPECT_EQ(command.commandID, kHICommandOK);
  EXPECT_EQ(command.source.control, button);
}

TEST_F(UserSide, ButtonsWithoutAControlIDAreClickedByTitleOrByCommand) {
  // This button never gets a control ID, so title and command are the ways left to find it.
  ControlRef cancel = nullptr;
  CreatePushButtonControl(window, &kFrame, CFSTR("Cancel"), &cancel);
  SetControlCommandID(cancel, kHICommandCancel);
  std::vector<std::pair<ControlRef, UInt32>> clicked;  // the command's source and ID
  EventLog log;
  log.Watch(GetWindowEventTarget(window), "window", {{kEventClassCommand, kEventCommandProcess}}, [&](EventRef event) {
    const HICommandExtended command = CommandOf(event);
    clicked.emplace_back(command.source.control, command.commandID);
    return noErr;
  });
  EXPECT_EQ(user::ClickButtonTitled(window, "Cancel"), noErr);
  EXPECT_EQ(user::ClickButtonWithCommand(window, kHICommandOK), noErr);
  // The title does exist in the window, but on a checkbox, and the search considers buttons only.
  EXPECT_EQ(user::ClickButtonTitled(window, "Fix audio"), errUnknownControl) << "a checkbox is no button";
  EXPECT_EQ(user::ClickButtonWithCommand(window, 'pref'), errUnknownControl);
  DisableControl(cancel);
  // The button is found but cannot be used, which is reported differently from a button that does
  // not exist.
  EXPECT_EQ(user::ClickButtonWithCommand(window, kHICommandCancel), errControlHiddenOrDisabled);
  HideWindow(window);
  // The OK button itself is still enabled; the hidden window is what refuses the click.
  EXPECT_EQ(user::ClickButtonTitled(window, "OK"), errInvalidWindowRef);
  EXPECT_THAT(clicked, ElementsAre(std::pair<ControlRef, UInt32>{cancel, kHICommandCancel},
                                   std::pair<ControlRef, UInt32>{button, kHICommandOK}));
}

// Values are read inside the hit handler, so the pairs show that a control changes before its hit
// is sent. From (0, 1), the click gives (1, 1), choosing item 2 gives (1, 2), and the second click
// gives (0, 2).
TEST_F(UserSide, ACheckboxTogglesAndAPopupTakesTheChosenItemBeforeTheirHits) {
  std::vector<std::pair<SInt32, SInt32>> atHit;  // checkbox and popup values
  EventLog log;
  log.Watch(GetWindowEventTarget(window), "window", {{kEventClassControl, kEventControlHit}}, [&](EventRef) {
    atHit.emplace_back(GetControl32BitValue(box), GetControl32BitValue(popup));
    return noErr;
  });
  EXPECT_EQ(user::ClickControl(window, {'OPTG', 12}), noErr);
  EXPECT_EQ(user::ChoosePopupItem(window, {'OPTG', 13}, 2), noErr);
  EXPECT_EQ(user::ClickControl(window, {'OPTG', 12}), noErr);
  EXPECT_THAT(atHit, ElementsAre(std::pair<SInt32, SInt32>{1, 1}, std::pair<SInt32, SInt32>{1, 2},
                                 std::pair<SInt32, SInt32>{0, 2}));

  EXPECT_EQ(user::ChoosePopupItem(window, {'OPTG', 13}, 3), menuItemNotFoundErr) << "a disabled item";
  // The popup has three items, so this index is past the end.
  EXPECT_EQ(user::ChoosePopupItem(window, {'OPTG', 13}, 4), menuItemNotFoundErr);
  EXPECT_EQ(user::ChoosePopupItem(window, {'OPTG', 12}, 1), errInvalidPartCode) << "not a popup";
  // The refused choices neither moved the value nor sent a hit.
  EXPECT_EQ(GetControl32BitValue(popup), 2);
  EXPECT_EQ(atHit.size(), 3u);
}

// Goes through the ways a control can be out of reach: disabled through its parent, inactive,
// hidden, of a kind that takes no click, unknown, or in a hidden window. None may send a hit or
// change a value.
TEST_F(UserSide, ControlsAPersonCannotUseTakeNoClick) {
  EventLog log;
  log.Watch(GetWindowEventTarget(window), "window", {{kEventClassControl, kEventControlHit}});
  DisableControl(group);
  EXPECT_EQ(user::ClickControl(window, {'OPTG', 12}), errControlHiddenOrDisabled);
  EXPECT_EQ(user::ChoosePopupItem(window, {'OPTG', 13}, 2), errControlHiddenOrDisabled);
  EnableControl(group);
  // The group is enabled again, so being inactive is by itself enough to refuse the choice.
  DeactivateControl(popup);
  EXPECT_EQ(user::ChoosePopupItem(window, {'OPTG', 13}, 2), errControlHiddenOrDisabled);
  HideControl(box);
  EXPECT_EQ(user::ClickControl(window, {'OPTG', 12}), errControlHiddenOrDisabled);
  EXPECT_EQ(user::ClickControl(window, {'OPTG', 10}), errInvalidPartCode) << "a group has nothing to click";
  EXPECT_EQ(user::ClickControl(window, {'OPTG', 19}), errUnknownControl);
  HideWindow(window);
  EXPECT_EQ(user::ClickControl(window, kButton), errInvalidWindowRef);
  EXPECT_THAT(log.entries, IsEmpty());
  EXPECT_EQ(GetControl32BitValue(box), 0);
  EXPECT_EQ(GetControl32BitValue(popup), 1);
}

TEST_F(UserSide, AClickInAWindowBehindBringsItToTheFrontFirst) {
  WindowRef front = nullptr;
  const Rect bounds{0, 0, 100, 100};
  CreateNewWindow(kDocumentWindowClass, 0, &bounds, &front);
  ShowWindow(front);
  // The later window must really be in front, or the click below would have nothing to bring
  // forward.
  ASSERT_EQ(ActiveNonFloatingWindow(), front);
  EventLog log;
  log.Watch(GetWindowEventTarget(window), "window",
            {{kEventClassWindow, kEventWindowActivated}, {kEventClassControl, kEventControlHit}});
  EXPECT_EQ(user::ClickControl(window, {'HOTG', 2}), noErr);
  // Activation (kind 5) is recorded before the hit, so the window is already active when its
  // control handlers run.
  EXPECT_THAT(log.entries, ElementsAre("window wind/5", "window cntl/1"));
  EXPECT_EQ(user::FrontWindow()->window, window);
  EXPECT_EQ(user::FrontWindow()->focus, field) << "the clicked field has the focus";
  // The fixture disposes only its own window, so extra windows are the test's to dispose.
  DisposeWindow(front);
}

// Returning noErr takes over the close request, and the window then stays open. The next test
// covers the same click with no handler installed.
TEST_F(UserSide, TheCloseBoxSendsACloseRequestToTheWindow) {
  EventLog log;
  log.Watch(GetWindowEventTarget(window), "window", {{kEventClassWindow, kEventWindowClose}},
            [](EventRef) { return noErr; });
  EXPECT_EQ(user::ClickCloseBox(window), noErr);
  EXPECT_THAT(log.entries, ElementsAre("window wind/72"));
  EXPECT_TRUE(IsWindowVisible(window)) << "the handler took the request";

  WindowRef plain = nullptr;
  const Rect bounds{0, 0, 100, 100};
  CreateNewWindow(kDocumentWindowClass, 0, &bounds, &plain);
  ShowWindow(plain);
  EXPECT_EQ(user::ClickCloseBox(plain), errInvalidPartCode) << "a window without a close box";
  HideWindow(plain);
  // The window still has no close box, yet the error is now about the window: visibility is
  // checked before the close box.
  EXPECT_EQ(user::ClickCloseBox(plain), errInvalidWindowRef);
  DisposeWindow(plain);
}

// Nobody handles the request, so the standard behaviour disposes the window. The fixture's
// destructor finds it no longer live and leaves it alone.
TEST_F(UserSide, AnUntakenCloseRequestDisposesTheWindow) {
  EXPECT_EQ(user::ClickCloseBox(window), noErr);
  EXPECT_FALSE(platform::live::IsLive("Window", window));
  EXPECT_THAT(user::Windows(), IsEmpty());
  EXPECT_FALSE(user::FrontWindow().has_value());
}

// The handler declines everything, so the returned status shows whether anything stands behind it.
// The shown and session events come back unhandled, while quit falls through to the standard
// handler and succeeds.
TEST_F(UserSide, ApplicationSessionAndQuitEventsGoToTheApplication) {
  EventLog log;
  HICommandExtended quit{};
  log.Watch(GetApplicationEventTarget(), "application",
            {{kEventClassApplication, kEventAppShown},
             {kEventClassSystem, kEventSystemUserSessionActivated},
             {kEventClassSystem, kEventSystemUserSessionDeactivated},
             {kEventClassCommand, kEventCommandProcess}},
            [&](EventRef event) {
              if (GetEventClass(event) == kEventClassCommand) quit = CommandOf(event);
              return eventNotHandledErr;
            });
  EXPECT_EQ(user::ShowApplication(), eventNotHandledErr);
  EXPECT_EQ(user::SwitchSessionOut(), eventNotHandledErr);
  EXPECT_EQ(user::SwitchSessionIn(), eventNotHandledErr);
  EXPECT_EQ(user::Quit(), noErr) << "the application's standard handler quits";
  EXPECT_THAT(log.entries, ElementsAre("application appl/108", "application macs/11", "application macs/10",
                                       "application cmds/1"));
  EXPECT_EQ(quit.commandID, kHICommandQuit);
  // The quit was requested before the loop ran, so the loop reports it instead of waiting out its
  // one-second timeout.
  EXPECT_EQ(RunCurrentEventLoop(1.0), eventLoopQuitErr);
}

TEST_F(UserSide, AnotherProcessCanBeMadeFrontmost) {
  ProcessSerialNumber current{}, front{};
  GetCurrentProcess(&current);
  user::MakeOtherProcessFrontmost();
  GetFrontProcess(&front);
  // A process serial number has two halves, and a difference in either one means another process.
  EXPECT_TRUE(front.highLongOfPSN != current.highLongOfPSN || front.lowLongOfPSN != current.lowLongOfPSN);
}

// The newer window comes first in the list although it was never shown, while FrontWindow passes
// over it to the first visible one.
TEST_F(UserSide, TheReadOutsShowWhatThePersonSees) {
  WindowRef hidden = nullptr;
  const Rect bounds{0, 0, 100, 100};
  CreateNewWindow(kDocumentWindowClass, 0, &bounds, &hidden);
  SetWindowTitleWithCFString(hidden, CFSTR("Hidden"));
  // The size is the two characters of "F5", without the terminating null.
  SetControlData(field, kControlEntireControl, kControlEditTextTextTag, 2, "F5");
  SetControl32BitValue(popup, 2);
  DisableControl(group);

  const std::vector<user::WindowView> windows = user::Windows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].title, "Hidden");
  EXPECT_FALSE(windows[0].visible);
  EXPECT_EQ(windows[1].title, "Preferences");
  EXPECT_TRUE(windows[1].visible);
  EXPECT_EQ(user::FrontWindow()->window, window) << "the front shown window";
  EXPECT_EQ(user::WindowTitled("Hidden")->window, hidden);
  EXPECT_FALSE(user::WindowTitled("Settings").has_value());

  const user::ControlView hotKey = *user::Control(window, {'HOTG', 2});
  EXPECT_EQ(hotKey.kind, kControlKindEditUnicodeText);
  EXPECT_EQ(hotKey.text, "F5");
  EXPECT_TRUE(hotKey.Usable());
  const user::ControlView port = *user::Control(window, {'OPTG', 13});
  EXPECT_EQ(port.kind, kControlKindPopupButton);
  EXPECT_EQ(port.value, 2);
  EXPECT_EQ(port.maximum, 3);
  // The disabled item "3" is listed too, and counts towards the maximum.
  EXPECT_THAT(port.items, ElementsAre("1", "2", "3"));
  EXPECT_FALSE(port.enabled) << "inside the disabled group";
  // Only enabled is false here, and that alone makes the control unusable: being visible and
  // active does not make up for it.
  EXPECT_TRUE(port.visible && port.active);
  EXPECT_FALSE(port.Usable());
  EXPECT_EQ(user::Control(window, {'OPTG', 12})->title, "Fix audio");
  EXPECT_FALSE(user::Control(window, {'OPTG', 99}).has_value());
  DisposeWindow(hidden);
}

}  // namespace

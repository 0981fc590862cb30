/*
 * Exercises menus as reference-counted objects whose items are numbered from 1, together with the
 * two holders that keep a menu alive, the installed menu bar and the Dock tile. The tests build
 * small menus, change them through the Carbon calls and read them back by item number. Counts of
 * live objects and of misuses then show whether the references balance, so a test has to release
 * each menu and string it was given.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UserSideRecorder.h"
#include "carbon/Dock.h"
#include "carbon/Menus.h"
#include "corefoundation/CFString.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

using testing::ElementsAre;

namespace {

std::string TextOf(MenuRef menu, MenuItemIndex item) {
  CFStringRef text = nullptr;
  if (CopyMenuItemTextAsCFString(menu, item, &text) != noErr) return "<none>";
  std::string result = platform::cf::ToUTF8(text);
  CFRelease(text);
  return result;
}

// A menu of the given items, commands 'cmd1', 'cmd2', ... in order.
MenuRef MenuOf(std::initializer_list<const char*> texts) {
  MenuRef menu = nullptr;
  EXPECT_EQ(CreateNewMenu(128, 0, &menu), noErr);
  // The last character is the low byte of the code, so adding one turns 'cmd1' into 'cmd2'. This
  // reads well up to 'cmd9'; a tenth item would get 'cmd:'.
  MenuCommand command = 'cmd1';
  for (const char* text : texts) {
    CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    EXPECT_EQ(AppendMenuItemTextWithCFString(menu, string, 0, command++, nullptr), noErr);
    CFRelease(string);
  }
  // The caller owns the one reference the new menu starts with.
  return menu;
}

std::vector<std::string> Texts(MenuRef menu) {
  std::vector<std::string> texts;
  // The last item has the number CountMenuItems returns, hence the <= in the condition. For an
  // empty menu the count is 0 and the list stays empty.
  for (MenuItemIndex i = 1; i <= CountMenuItems(menu); ++i) texts.push_back(TextOf(menu, i));
  return texts;
}

TEST(Menus, ItemsAreAddressedFromOneWithTextCommandMarkAndAttributes) {
  MenuRef menu = MenuOf({"One", "Two"});
  MenuItemIndex added = 0;
  ASSERT_EQ(AppendMenuItemTextWithCFString(menu, CFSTR("Computer 3…"), kMenuItemAttrDisabled, 'SPC3', &added), noErr);
  EXPECT_EQ(added, 3);
  EXPECT_EQ(CountMenuItems(menu), 3);
  EXPECT_EQ(TextOf(menu, 3), "Computer 3…");

  MenuCommand command = 0;
  ASSERT_EQ(GetMenuItemCommandID(menu, 3, &command), noErr);
  EXPECT_EQ(command, 'SPC3');

  // Starts at a value that is not noMark, so a getter that wrote nothing would be noticed.
  CharParameter mark = -1;
  GetItemMark(menu, 1, &mark);
  EXPECT_EQ(mark, noMark);
  SetItemMark(menu, 1, checkMark);
  GetItemMark(menu, 1, &mark);
  // Compared with the number and not with checkMark, which would pass whatever value the constant
  // had.
  EXPECT_EQ(mark, 0x12);

  MenuItemAttributes attributes = 0;
  ASSERT_EQ(GetMenuItemAttributes(menu, 3, &attributes), noErr);
  EXPECT_EQ(attributes, kMenuItemAttrDisabled);
  // Set and clear together: the clear wins for a bit named in both.
  ASSERT_EQ(ChangeMenuItemAttributes(menu, 3, kMenuItemAttrHidden | kMenuItemAttrDisabled, kMenuItemAttrDisabled),
            noErr);
  GetMenuItemAttributes(menu, 3, &attributes);
  EXPECT_EQ(attributes, kMenuItemAttrHidden);
  // Hidden was the one attribute left, so clearing with a mask that includes its bit brings the
  // item back to 0.
  ASSERT_EQ(ChangeMenuItemAttributes(menu, 3, 0, 0x21), noErr);
  GetMenuItemAttributes(menu, 3, &attributes);
  EXPECT_EQ(attributes, 0u);

  ASSERT_EQ(SetMenuItemTextWithCFString(menu, 2, CFSTR("Stop Auto-Scan")), noErr);
  EXPECT_EQ(TextOf(menu, 2), "Stop Auto-Scan");
  ReleaseMenu(menu);
  EXPECT_EQ(platform::live::Count("Menu"), 0u);
  EXPECT_EQ(platform::live::Count("CFString"), 0u);
}

TEST(Menus, AnIndexOutOfRangeFailsAndChangesNothing) {
  MenuRef menu = MenuOf({"One", "Two"});
  // Gives a wrong lookup something to find: if index 3 or 0xFFFF were clamped to the last item,
  // the loop below would read checkMark where it expects noMark.
  SetItemMark(menu, 2, checkMark);
  // Just below the first item, just past the last, and the largest value the index type holds.
  for (MenuItemIndex item : {MenuItemIndex{0}, MenuItemIndex{3}, MenuItemIndex{0xFFFF}}) {
    SCOPED_TRACE(item);
    // The 7s are markers: a getter that fails must leave its output as it was.
    MenuItemAttributes attributes = 7;
    MenuCommand command = 7;
    CFStringRef text = nullptr;
    EXPECT_EQ(ChangeMenuItemAttributes(menu, item, kMenuItemAttrHidden, 0), menuItemNotFoundErr);
    EXPECT_EQ(GetMenuItemAttributes(menu, item, &attributes), menuItemNotFoundErr);
    EXPECT_EQ(attributes, 7u);
    EXPECT_EQ(SetMenuItemTextWithCFString(menu, item, CFSTR("x")), menuItemNotFoundErr);
    EXPECT_EQ(CopyMenuItemTextAsCFString(menu, item, &text), menuItemNotFoundErr);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(GetMenuItemCommandID(menu, item, &command), menuItemNotFoundErr);
    EXPECT_EQ(command, 7u);
    // Setting a mark returns no status, so its effect is what can be checked. The getter differs
    // from the others here: for an item that isn't there it writes noMark over the -1.
    SetItemMark(menu, item, checkMark);
    CharParameter mark = -1;
    GetItemMark(menu, item, &mark);
    EXPECT_EQ(mark, noMark);
  }
  EXPECT_THAT(Texts(menu), ElementsAre("One", "Two"));
  CharParameter mark = 0;
  GetItemMark(menu, 1, &mark);
  EXPECT_EQ(mark, noMark);
  for (MenuItemIndex item : {1, 2}) {
    MenuItemAttributes attributes = 7;
    GetMenuItemAttributes(menu, item, &attributes);
    EXPECT_EQ(attributes, 0u);
  }
  ReleaseMenu(menu);
}

TEST(Menus, DeleteItemsTakesOnlyARangeThatIsThere) {
  struct Case {
    MenuItemIndex first;
    ItemCount count;
    OSStatus status;
    std::vector<std::string> left;
  };
  // A range is accepted when it starts at 1 or later and ends within the menu. With three items,
  // first 2 and count 3 would reach item 4, so the call fails and deletes nothing, not even items
  // 2 and 3. A count of 0 is accepted up to first 4, the position just past the end, but not at 5.
  const Case cases[] = {
      {1, 3, noErr, {}},
      {2, 1, noErr, {"A", "C"}},
      {3, 1, noErr, {"A", "B"}},
      {4, 0, noErr, {"A", "B", "C"}},  // nothing from just past the end
      {1, 0, noErr, {"A", "B", "C"}},
      {0, 1, menuItemNotFoundErr, {"A", "B", "C"}},
      {2, 3, menuItemNotFoundErr, {"A", "B", "C"}},
      {4, 1, menuItemNotFoundErr, {"A", "B", "C"}},
      {5, 0, menuItemNotFoundErr, {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << " count " << c.count);
    MenuRef menu = MenuOf({"A", "B", "C"});
    EXPECT_EQ(DeleteMenuItems(menu, c.first, c.count), c.status);
    EXPECT_EQ(Texts(menu), c.left);
    ReleaseMenu(menu);
  }
}

TEST(Menus, DeletingAllItemsThenAppendingRebuildsTheMenu) {
  MenuRef menu = MenuOf({"5", "10", "15"});
  SetItemMark(menu, 1, checkMark);
  ASSERT_EQ(DeleteMenuItems(menu, 1, CountMenuItems(menu)), noErr);
  EXPECT_EQ(CountMenuItems(menu), 0);
  // The arguments are now first 1 and count 0, and in an empty menu 1 is the position just past
  // the end.
  EXPECT_EQ(DeleteMenuItems(menu, 1, CountMenuItems(menu)), noErr) << "an empty menu has nothing to delete";
  for (const char* text : {"10", "15"}) {
    CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    AppendMenuItemTextWithCFString(menu, string, 0, 0, nullptr);
    CFRelease(string);
  }
  EXPECT_THAT(Texts(menu), ElementsAre("10", "15"));
  CharParameter mark = 0;
  GetItemMark(menu, 1, &mark);
  EXPECT_EQ(mark, noMark) << "a new item starts without the old item's mark";
  ReleaseMenu(menu);
}

TEST(Menus, ReferencesAndUseAfterRelease) {
  MenuRef menu = MenuOf({"A"});
  EXPECT_EQ(GetMenuRetainCount(menu), 1u);
  EXPECT_EQ(RetainMenu(menu), noErr);
  EXPECT_EQ(GetMenuRetainCount(menu), 2u);
  // DisposeMenu gives up one reference, as ReleaseMenu does: the count goes from 2 to 1 and the
  // menu stays alive until the release below.
  DisposeMenu(menu);
  EXPECT_EQ(platform::live::Count("Menu"), 1u);
  EXPECT_EQ(ReleaseMenu(menu), noErr);
  EXPECT_EQ(platform::live::Count("Menu"), 0u);
  EXPECT_EQ(platform::live::Misuses(), 0u);

  // A stale reference is recognised and answered with an error or a zero. Both calls are recorded,
  // which makes the two misuses.
  EXPECT_EQ(ReleaseMenu(menu), paramErr);
  EXPECT_EQ(CountMenuItems(menu), 0);
  EXPECT_EQ(platform::live::Misuses(), 2u);
}

TEST(Menus, TitleIDAndCreationFault) {
  MenuRef menu = nullptr;
  ASSERT_EQ(CreateNewMenu(200, 0, &menu), noErr);
  EXPECT_EQ(GetMenuID(menu), 200);
  ASSERT_EQ(SetMenuTitleWithCFString(menu, CFSTR("Orrendel")), noErr);
  CFStringRef title = nullptr;
  ASSERT_EQ(CopyMenuTitleAsCFString(menu, &title), noErr);
  EXPECT_EQ(platform::cf::ToUTF8(title), "Orrendel");
  CFRelease(title);
  ReleaseMenu(menu);

  platform::faults::Inject("CreateNewMenu", memFullErr);
  MenuRef failed = nullptr;
  EXPECT_EQ(CreateNewMenu(1, 0, &failed), memFullErr);
  EXPECT_EQ(failed, nullptr);
}

TEST(Menus, EnableMenuCommandInOneMenuOrAcrossTheMenuBar) {
  MenuRef file = MenuOf({"Close", "Other"});  // 'cmd1', 'cmd2'
  MenuRef window = MenuOf({"Close too"});     // 'cmd1'
  MenuRef elsewhere = MenuOf({"Not in the bar"});
  // Every item starts out disabled, so an enabled one below can have been changed by
  // EnableMenuCommand alone.
  for (MenuRef menu : {file, window, elsewhere}) ChangeMenuItemAttributes(menu, 1, kMenuItemAttrDisabled, 0);
  ChangeMenuItemAttributes(file, 2, kMenuItemAttrDisabled, 0);

  MenuBarHandle bar = platform::carbon::NewMenuBar({file, window});
  SetMenuBar(bar);
  // The installed menu bar does not depend on the handle, which can be disposed of as soon as it
  // has been set.
  ASSERT_EQ(DisposeMenuBar(bar), noErr);
  EXPECT_THAT(platform::carbon::MenuBarMenus(), ElementsAre(file, window));

  auto disabled = [](MenuRef menu, MenuItemIndex item) {
    MenuItemAttributes attributes = 0;
    GetMenuItemAttributes(menu, item, &attributes);
    return (attributes & kMenuItemAttrDisabled) != 0;
  };
  // A null menu stands for the menus of the installed bar: 'cmd1' is found in file and in window,
  // while the item with the same command in elsewhere is not reached.
  EnableMenuCommand(nullptr, 'cmd1');
  EXPECT_FALSE(disabled(file, 1));
  EXPECT_FALSE(disabled(window, 1));
  EXPECT_TRUE(disabled(file, 2));
  EXPECT_TRUE(disabled(elsewhere, 1)) << "a menu outside the menu bar";

  // With a menu given, the command is changed there and nowhere else, though file has a 'cmd1'
  // too.
  DisableMenuCommand(window, 'cmd1');
  EXPECT_TRUE(disabled(window, 1));
  EXPECT_FALSE(disabled(file, 1));

  // The installed menu bar keeps its menus alive.
  for (MenuRef menu : {file, window, elsewhere}) ReleaseMenu(menu);
  // The test's own references are gone, so elsewhere has died and the bar holds the other two.
  EXPECT_EQ(platform::live::Count("Menu"), 2u);
  EXPECT_EQ(CountMenuItems(file), 2);

  // Installing another bar drops the references of the one before it, which frees file and window.
  MenuBarHandle empty = platform::carbon::NewMenuBar({});
  SetMenuBar(empty);
  EXPECT_EQ(platform::live::Count("Menu"), 0u);
  EXPECT_EQ(DisposeMenuBar(empty), noErr);
  EXPECT_EQ(platform::live::Misuses(), 0u);
}

TEST(Menus, AMenuEventGoesOnToTheApplication) {
  MenuRef menu = MenuOf({"A"});
  EventLog log;
  log.Watch(GetMenuEventTarget(menu), "menu", {{kEventClassMenu, kEventMenuPopulate}});
  log.Watch(GetApplicationEventTarget(), "application", {{kEventClassMenu, kEventMenuPopulate}});
  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassMenu, kEventMenuPopulate, 0, 0, &event);
  // Neither watcher handles the event, so it travels from the menu's target to the application's
  // and the sender gets eventNotHandledErr. The log shows the order.
  EXPECT_EQ(SendEventToEventTarget(event, GetMenuEventTarget(menu)), eventNotHandledErr);
  ReleaseEvent(event);
  EXPECT_THAT(log.entries, ElementsAre("menu menu/9", "application menu/9"));
  ReleaseMenu(menu);
}

TEST(Dock, TheDockTileMenuIsHeldUntilReplaced) {
  EXPECT_EQ(GetApplicationDockTileMenu(), nullptr);
  MenuRef first = MenuOf({"A"});
  MenuRef second = MenuOf({"B"});
  ASSERT_EQ(SetApplicationDockTileMenu(first), noErr);
  EXPECT_EQ(GetApplicationDockTileMenu(), first);
  ReleaseMenu(first);
  EXPECT_EQ(CountMenuItems(GetApplicationDockTileMenu()), 1) << "the Dock keeps its own reference";

  // The Dock held the last reference to first, so replacing it destroys that menu.
  ASSERT_EQ(SetApplicationDockTileMenu(second), noErr);
  EXPECT_EQ(platform::live::IsLive("Menu", first), false);
  ASSERT_EQ(SetApplicationDockTileMenu(second), noErr) << "setting the same menu again keeps it";
  // One reference is the test's and one the Dock's; setting the same menu twice must not add a
  // third.
  EXPECT_EQ(GetMenuRetainCount(second), 2u);

  // A failed call leaves the current menu in place, so second is still held until null is set
  // without a fault.
  platform::faults::Inject("SetApplicationDockTileMenu", paramErr);
  EXPECT_EQ(SetApplicationDockTileMenu(nullptr), paramErr);
  EXPECT_EQ(GetApplicationDockTileMenu(), second);
  ASSERT_EQ(SetApplicationDockTileMenu(nullptr), noErr);
  EXPECT_EQ(GetApplicationDockTileMenu(), nullptr);
  ReleaseMenu(second);
  EXPECT_EQ(platform::live::Count("Menu"), 0u);
  EXPECT_EQ(platform::live::Misuses(), 0u);
}

}  // namespace

// The Menu Manager: menus of items addressed from 1, each with its text, command ID, mark
// and attributes; the menu bar.
#pragma once

#include <string>
#include <vector>

#include "carbon/Events.h"
#include "corefoundation/CFBase.h"

typedef UInt32 MenuAttributes;
typedef UInt32 MenuItemAttributes;
typedef SInt16 CharParameter;
typedef SInt16 MenuID;
typedef Handle MenuBarHandle;

enum : CharParameter {
  noMark = 0,
  checkMark = 0x12,
};

enum : MenuItemAttributes {
  kMenuItemAttrDisabled = 1 << 0,
  kMenuItemAttrIconDisabled = 1 << 1,
  kMenuItemAttrSubmenuParentChoosable = 1 << 2,
  kMenuItemAttrDynamic = 1 << 3,
  kMenuItemAttrNotPreviousAlternate = 1 << 4,
  kMenuItemAttrHidden = 1 << 5,
  kMenuItemAttrSeparator = 1 << 6,
  kMenuItemAttrSectionHeader = 1 << 7,
  kMenuItemAttrIgnoreMeta = 1 << 8,
  kMenuItemAttrAutoRepeat = 1 << 9,
  kMenuItemAttrUseVirtualKey = 1 << 10,
  kMenuItemAttrCustomDraw = 1 << 11,
  kMenuItemAttrIncludeInCmdKeyMatching = 1 << 12,
  kMenuItemAttrAutoDisable = 1 << 13,
  kMenuItemAttrUpdateSingleItem = 1 << 14,
};

enum : OSStatus {
  menuPropertyNotFoundErr = -5604,
  menuNotFoundErr = -5620,
  menuItemNotFoundErr = -5622,
  menuInvalidErr = -5623,
};

// A new menu with no items and one reference, owned by the caller.
OSStatus CreateNewMenu(MenuID inMenuID, MenuAttributes inMenuAttributes, MenuRef* outMenuRef);
OSStatus RetainMenu(MenuRef inMenu);
OSStatus ReleaseMenu(MenuRef inMenu);
// The same as ReleaseMenu.
void DisposeMenu(MenuRef theMenu);
ItemCount GetMenuRetainCount(MenuRef inMenu);

MenuID GetMenuID(MenuRef menu);
OSStatus SetMenuTitleWithCFString(MenuRef inMenu, CFStringRef inString);
OSStatus CopyMenuTitleAsCFString(MenuRef inMenu, CFStringRef* outString);

UInt16 CountMenuItems(MenuRef theMenu);
// A null text gives an empty item (a separator takes none).
OSStatus AppendMenuItemTextWithCFString(MenuRef inMenu, CFStringRef inString, MenuItemAttributes inAttributes,
                                        MenuCommand inCommandID, MenuItemIndex* outNewItem);
// Fails, deleting nothing, unless every item from inFirstItem on is in the menu.
OSStatus DeleteMenuItems(MenuRef inMenu, MenuItemIndex inFirstItem, ItemCount inNumItems);

OSStatus SetMenuItemTextWithCFString(MenuRef inMenu, MenuItemIndex inItem, CFStringRef inString);
OSStatus CopyMenuItemTextAsCFString(MenuRef inMenu, MenuItemIndex inItem, CFStringRef* outString);
OSStatus GetMenuItemCommandID(MenuRef inMenu, MenuItemIndex inItem, MenuCommand* outCommandID);
OSStatus SetMenuItemCommandID(MenuRef inMenu, MenuItemIndex inItem, MenuCommand inCommandID);
void SetItemMark(MenuRef theMenu, MenuItemIndex item, CharParameter markChar);
// noMark for an item that is not in the menu.
void GetItemMark(MenuRef theMenu, MenuItemIndex item, CharParameter* markChar);
OSStatus ChangeMenuItemAttributes(MenuRef menu, MenuItemIndex item, MenuItemAttributes setTheseAttributes,
                                  MenuItemAttributes clearTheseAttributes);
OSStatus GetMenuItemAttributes(MenuRef menu, MenuItemIndex item, MenuItemAttributes* outAttributes);

// Every item with the command in the menu, or in the menu bar's menus for a null menu.
void EnableMenuCommand(MenuRef inMenu, MenuCommand inCommandID);
void DisableMenuCommand(MenuRef inMenu, MenuCommand inCommandID);

// The menu's events go on to the application target.
EventTargetRef GetMenuEventTarget(MenuRef inMenu);

// The menu bar: a handle holds one reference to each of its menus.
void SetMenuBar(MenuBarHandle mbar);
OSStatus DisposeMenuBar(MenuBarHandle inMbar);

namespace platform::carbon {

// A menu bar handle of the given menus, in order, for SetMenuBar; released with DisposeMenuBar.
MenuBarHandle NewMenuBar(const std::vector<MenuRef>& menus);

// The installed menu bar's menus, left to right.
std::vector<MenuRef> MenuBarMenus();

// The key of a menu item's text in a strings table, within its owner (a menu's or popup's
// key): by its command ("Preferences.ok"), else by its English text ("Preferences.OPTG.20:esc").
std::string ItemKey(const std::string& owner, MenuCommand command, const std::string& english);
// A popup's menu, whose items the program fills in English, shows them in the person's
// language as a nib's texts are: each item's text as the table (of a nib's name) has it for
// the item's key within the popup, the text itself where no table has it. The items keep the
// texts set.
void ShowItemsTranslated(MenuRef menu, const std::string& table, const std::string& popup);
// An item's text as the person reads it; empty for no such item.
std::string ShownItemText(MenuRef menu, MenuItemIndex item);
// The localized strings' key its text was set from (platform::cf::LocalizationKeyOf); empty
// for a text set otherwise, or no such item.
std::string ItemTextKey(MenuRef menu, MenuItemIndex item);

}  // namespace platform::carbon

/*
 * Keeps menus, their items and the installed menu bar as heap records behind the Carbon menu
 * calls. A menu is registered as a live object when created and counted by references; the last
 * release disposes its event target and frees it. A menu bar handle holds one reference to each of
 * its menus, and installing the bar takes another set, so handle and installed bar can go away
 * independently. Items are reached by an index that starts at 1. Their text can be shown through a
 * translation table, under a key built from the item's command or its English text.
 */
#include "carbon/Menus.h"

#include <string>

#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace {

// The kind under which an object is registered, looked up and removed; the three uses must name
// the same one.
constexpr const char* kMenu = "Menu";
constexpr const char* kMenuBar = "MenuBar";

struct MenuItem {
  std::string text;
  // Zero stands for no command: ItemKey then builds the key from the item's text.
  MenuCommand command;
  MenuItemAttributes attributes;
  CharParameter mark;
  std::string textKey;  // the localized strings' key the text came from, if it did
};

}  // namespace

struct OpaqueMenuRef {
  MenuID id;
  std::string title;
  std::vector<MenuItem> items;
  // The first reference belongs to whoever called CreateNewMenu.
  ItemCount references = 1;
  // Made with the menu and disposed with its last reference; GetMenuEventTarget hands it out
  // without adding a reference to the menu.
  EventTargetRef target;
  std::string shownTable, shownPopup;  // a popup's items are shown through this table
};

namespace {

// A menu bar handle points at the first field, which points at the record.
struct MenuBarRecord {
  // Holds the record's own address, so that following the handle once leads back to the record.
  Ptr master;
  // One reference is held for each entry, given back by DisposeMenuBar.
  std::vector<MenuRef> menus;
};

std::vector<MenuRef>& InstalledMenuBar() {
  // Never destroyed: the installed menus live as long as the process, reachable to the end.
  static auto& menus = *new std::vector<MenuRef>;
  return menus;
}

bool Live(MenuRef menu) { return menu && platform::live::Use(kMenu, menu); }

// The pointer leads into the menu's vector, so it must not be kept across a call that appends or
// deletes items. Index 0 is refused before the subtraction, which would otherwise reach in front
// of the first item.
MenuItem* ItemOf(MenuRef menu, MenuItemIndex item) {
  if (!Live(menu) || item < 1 || item > menu->items.size()) return nullptr;
  return &menu->items[item - 1];
}

// paramErr for a menu that is not there, menuItemNotFoundErr for an item that is not in it.
OSStatus MissingItem(MenuRef menu) { return menu ? OSStatus{menuItemNotFoundErr} : OSStatus{paramErr}; }

// The caller owns the new string. The callers here report a null result as memFullErr and leave
// their output untouched.
CFStringRef NewString(const std::string& text) {
  platform::faults::InternalUse internal;
  return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

// A null menu means the whole installed bar. Every item with the command changes, not just the
// first, and a bit in both set and clear ends up cleared because clearing comes last.
void ChangeCommandItems(MenuRef menu, MenuCommand command, MenuItemAttributes set, MenuItemAttributes clear) {
  auto change = [&](MenuRef each) {
    for (MenuItem& item : each->items)
      if (item.command == command) item.attributes = (item.attributes | set) & ~clear;
  };
  if (!menu) {
    for (MenuRef each : InstalledMenuBar()) change(each);
  } else if (Live(menu)) {
    change(menu);
  }
}

MenuBarRecord* RecordOf(MenuBarHandle mbar) {
  if (!mbar || !platform::live::Use(kMenuBar, mbar)) return nullptr;
  return reinterpret_cast<MenuBarRecord*>(*mbar);
}

}  // namespace

OSStatus CreateNewMenu(MenuID inMenuID, MenuAttributes, MenuRef* outMenuRef) {
  if (auto fault = platform::faults::Check("CreateNewMenu")) return *fault;
  if (!outMenuRef) return paramErr;
  // The menu attributes passed in are not kept.
  auto* menu = new OpaqueMenuRef{
      inMenuID, {}, {}, 1, platform::carbon::NewEventTarget(GetApplicationEventTarget()), {}, {}};
  platform::live::Created(kMenu, menu);
  *outMenuRef = menu;
  return noErr;
}

OSStatus RetainMenu(MenuRef inMenu) {
  if (!Live(inMenu)) return paramErr;
  ++inMenu->references;
  return noErr;
}

OSStatus ReleaseMenu(MenuRef inMenu) {
  if (!Live(inMenu)) return paramErr;
  // While other references remain, only the count changes. After the last one the menu is taken
  // off the register before its memory is freed, so no stale entry is left for an address that may
  // be used again.
  if (--inMenu->references > 0) return noErr;
  platform::carbon::DisposeEventTarget(inMenu->target);
  platform::live::Released(kMenu, inMenu);
  delete inMenu;
  return noErr;
}

// Gives up one reference like ReleaseMenu, so a menu that is still in a bar lives on.
void DisposeMenu(MenuRef theMenu) { ReleaseMenu(theMenu); }

ItemCount GetMenuRetainCount(MenuRef inMenu) { return Live(inMenu) ? inMenu->references : 0; }

MenuID GetMenuID(MenuRef menu) { return Live(menu) ? menu->id : 0; }

OSStatus SetMenuTitleWithCFString(MenuRef inMenu, CFStringRef inString) {
  if (!Live(inMenu)) return paramErr;
  inMenu->title = platform::cf::ToUTF8(inString);
  return noErr;
}

OSStatus CopyMenuTitleAsCFString(MenuRef inMenu, CFStringRef* outString) {
  if (!Live(inMenu) || !outString) return paramErr;
  CFStringRef title = NewString(inMenu->title);
  if (!title) return memFullErr;
  *outString = title;
  return noErr;
}

// The cast loses nothing, since appending stops at 0xFFFF items.
UInt16 CountMenuItems(MenuRef theMenu) { return Live(theMenu) ? static_cast<UInt16>(theMenu->items.size()) : 0; }

OSStatus AppendMenuItemTextWithCFString(MenuRef inMenu, CFStringRef inString, MenuItemAttributes inAttributes,
                                        MenuCommand inCommandID, MenuItemIndex* outNewItem) {
  if (auto fault = platform::faults::Check("AppendMenuItemTextWithCFString", inMenu)) return *fault;
  if (!Live(inMenu)) return paramErr;
  // Item indexes are 16 bits wide.
  if (inMenu->items.size() >= 0xFFFF) return memFullErr;
  // The text's localization key is stored beside it, for ItemTextKey to return later.
  inMenu->items.push_back(MenuItem{platform::cf::ToUTF8(inString), inCommandID, inAttributes, noMark,
                                   platform::cf::LocalizationKeyOf(inString)});
  if (outNewItem) *outNewItem = static_cast<MenuItemIndex>(inMenu->items.size());
  return noErr;
}

OSStatus DeleteMenuItems(MenuRef inMenu, MenuItemIndex inFirstItem, ItemCount inNumItems) {
  if (!Live(inMenu)) return paramErr;
  const ItemCount count = inMenu->items.size();
  // With 5 items and a first item of 4, at most 5 + 1 - 4 = 2 can go. A first item of 6 passes
  // only with a count of 0 and removes nothing. The middle test comes before the subtraction,
  // which is unsigned and would wrap for a larger first item.
  if (inFirstItem < 1 || inFirstItem > count + 1 || inNumItems > count + 1 - inFirstItem) return menuItemNotFoundErr;
  auto first = inMenu->items.begin() + (inFirstItem - 1);
  inMenu->items.erase(first, first + static_cast<std::ptrdiff_t>(inNumItems));
  return noErr;
}

OSStatus SetMenuItemTextWithCFString(MenuRef inMenu, MenuItemIndex inItem, CFStringRef inString) {
  MenuItem* item = ItemOf(inMenu, inItem);
  if (!item) return MissingItem(inMenu);
  item->text = platform::cf::ToUTF8(inString);
  // Replaced together with the text, or the key of the old text would remain.
  item->textKey = platform::cf::LocalizationKeyOf(inString);
  return noErr;
}

OSStatus CopyMenuItemTextAsCFString(MenuRef inMenu, MenuItemIndex inItem, CFStringRef* outString) {
  MenuItem* item = ItemOf(inMenu, inItem);
  if (!item) return MissingItem(inMenu);
  if (!outString) return paramErr;
  CFStringRef text = NewString(item->text);
  if (!text) return memFullErr;
  *outString = text;
  return noErr;
}

OSStatus GetMenuItemCommandID(MenuRef inMenu, MenuItemIndex inItem, MenuCommand* outCommandID) {
  MenuItem* item = ItemOf(inMenu, inItem);
  if (!item) return MissingItem(inMenu);
  if (outCommandID) *outCommandID = item->command;
  return noErr;
}

OSStatus SetMenuItemCommandID(MenuRef inMenu, MenuItemIndex inItem, MenuCommand inCommandID) {
  MenuItem* item = ItemOf(inMenu, inItem);
  if (!item) return MissingItem(inMenu);
  item->command = inCommandID;
  return noErr;
}

void SetItemMark(MenuRef theMenu, MenuItemIndex item, CharParameter markChar) {
  if (MenuItem* found = ItemOf(theMenu, item)) found->mark = markChar;
}

void GetItemMark(MenuRef theMenu, MenuItemIndex item, CharParameter* markChar) {
  if (!markChar) return;
  MenuItem* found = ItemOf(theMenu, item);
  *markChar = found ? found->mark : CharParameter{noMark};
}

OSStatus ChangeMenuItemAttributes(MenuRef menu, MenuItemIndex item, MenuItemAttributes setTheseAttributes,
                                  MenuItemAttributes clearTheseAttributes) {
  MenuItem* found = ItemOf(menu, item);
  if (!found) return MissingItem(menu);
  // Sets first and clears second, so clearing wins for a bit named in both.
  found->attributes = (found->attributes | setTheseAttributes) & ~clearTheseAttributes;
  return noErr;
}

OSStatus GetMenuItemAttributes(MenuRef menu, MenuItemIndex item, MenuItemAttributes* outAttributes) {
  MenuItem* found = ItemOf(menu, item);
  if (!found) return MissingItem(menu);
  if (!outAttributes) return paramErr;
  *outAttributes = found->attributes;
  return noErr;
}

void EnableMenuCommand(MenuRef inMenu, MenuCommand inCommandID) {
  ChangeCommandItems(inMenu, inCommandID, 0, kMenuItemAttrDisabled);
}

void DisableMenuCommand(MenuRef inMenu, MenuCommand inCommandID) {
  ChangeCommandItems(inMenu, inCommandID, kMenuItemAttrDisabled, 0);
}

EventTargetRef GetMenuEventTarget(MenuRef inMenu) { return Live(inMenu) ? inMenu->target : nullptr; }

void SetMenuBar(MenuBarHandle mbar) {
  MenuBarRecord* record = RecordOf(mbar);
  if (!record) return;
  // The installed bar takes references of its own. A new menu counts 1, in a bar handle 2,
  // installed 3, and 2 again once the handle is disposed. A menu in both the old and the new bar
  // goes up by one here and down by one below.
  for (MenuRef menu : record->menus) RetainMenu(menu);
  for (MenuRef menu : InstalledMenuBar()) ReleaseMenu(menu);
  InstalledMenuBar() = record->menus;
}

OSStatus DisposeMenuBar(MenuBarHandle inMbar) {
  MenuBarRecord* record = RecordOf(inMbar);
  if (!record) return paramErr;
  for (MenuRef menu : record->menus) ReleaseMenu(menu);
  // The handle points into the record, so it is taken off the register before the record is
  // deleted.
  platform::live::Released(kMenuBar, inMbar);
  delete record;
  return noErr;
}

namespace platform::carbon {

MenuBarHandle NewMenuBar(const std::vector<MenuRef>& menus) {
  auto* record = new MenuBarRecord{nullptr, {}};
  record->master = reinterpret_cast<Ptr>(record);
  // Menus that cannot be retained are left out, so the record lists exactly those it holds a
  // reference to.
  for (MenuRef menu : menus)
    if (RetainMenu(menu) == noErr) record->menus.push_back(menu);
  platform::live::Created(kMenuBar, &record->master);
  return &record->master;
}

// The caller gets a copy of the list without references; a menu it wants to keep must be retained.
std::vector<MenuRef> MenuBarMenus() { return InstalledMenuBar(); }

std::string ItemKey(const std::string& owner, MenuCommand command, const std::string& english) {
  if (command == 0) return owner + ":" + english;
  std::string name;
  // Takes the command's four bytes from the highest down, and trailing spaces are cut below: with
  // owner "Edit", 'copy' gives "Edit.copy" and 'cut ' gives "Edit.cut". Without a command the
  // separator is a colon, as in "Edit:Copy".
  for (int shift = 24; shift >= 0; shift -= 8) name += static_cast<char>((command >> shift) & 0xFF);
  return owner + "." + name.substr(0, name.find_last_not_of(' ') + 1);
}

void ShowItemsTranslated(MenuRef menu, const std::string& table, const std::string& popup) {
  if (!Live(menu)) return;
  menu->shownTable = table;
  menu->shownPopup = popup;
}

std::string ItemTextKey(MenuRef menu, MenuItemIndex index) {
  const MenuItem* item = ItemOf(menu, index);
  return item ? item->textKey : "";
}

std::string ShownItemText(MenuRef menu, MenuItemIndex index) {
  const MenuItem* item = ItemOf(menu, index);
  if (!item) return "";
  // A menu without a table, or an item without text, is shown as it stands.
  if (menu->shownTable.empty() || item->text.empty()) return item->text;
  return platform::bundle::LocalizedEntry(menu->shownTable, ItemKey(menu->shownPopup, item->command, item->text),
                                          item->text);
}

}  // namespace platform::carbon

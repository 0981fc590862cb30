// The user side: the person at the keyboard and the window server. Tests and front ends act
// through it as a person would, and read back what the person sees. Actions a person could
// not take (a click on a hidden, disabled or inactive control, a choice of a hidden or
// disabled menu item) do nothing and return a status. Everything here runs on the main
// thread and delivers its events before it returns; another thread hands its calls to the
// event loop (platform::carbon::HandToEventLoop).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "carbon/Controls.h"
#include "carbon/Dock.h"
#include "carbon/Menus.h"
#include "carbon/Windows.h"

namespace platform::user {

struct MenuItemView {
  MenuItemIndex index;  // in the menu, from 1
  std::string text;
  std::string textKey;  // the localized strings' key of the text, when it came from the bundle's
  MenuCommand command;
  CharParameter mark;
  bool enabled;
  bool separator;
};

struct MenuView {
  MenuRef menu;
  std::string title;
  std::vector<MenuItemView> items;  // the visible ones, in order
};

struct ControlView {
  ControlRef control;
  ControlID id;
  OSType kind;  // kControlKindPushButton, ...
  std::string title;
  SInt16 titleWidth;  // of a popup button: what its title takes of its width, left of its menu
  std::string text;  // of an edit or static text
  SInt32 value, minimum, maximum;
  bool visible, enabled, active;  // as the person sees them, containers included
  Rect bounds;
  UInt32 command;
  std::vector<std::string> items;  // the visible items of a popup button's menu
  bool Usable() const { return visible && enabled && active; }
};

struct WindowView {
  WindowRef window;
  std::string title;
  bool visible;
  Rect bounds;  // content, global coordinates
  ControlRef focus, defaultButton, cancelButton;
  std::vector<ControlView> controls;  // every control but the root view, depth first
};

// Presses a key with the modifier bits held (controlKey, optionKey, shiftKey, cmdKey). A
// registered hot key goes to its target. Any other key goes as a raw key-down with its code,
// the character the US layout gives it (Shift and Caps Lock shift it) and the modifiers, to
// the focused control of the front window, else to the front window, else to the
// application. The status of that delivery; noErr for a hot key. A front end whose keyboard
// has a layout of its own passes the character the key typed there.
OSStatus PressKey(UInt32 keyCode, UInt32 modifiers = 0, std::optional<char> character = std::nullopt);
// The character the key gives with the modifiers, 0 for a key the layout does not know.
char CharacterOfKey(UInt32 keyCode, UInt32 modifiers);

// Clicks a control of a shown window, bringing the window to the front first. The control
// acts (a checkbox toggles when it toggles itself, an edit text field takes the focus), then
// its hit ('cntl', 1) goes to the control's target, then a control with a command sends it
// as ('cmds', 1) from the control. Static texts and group boxes have nothing to click.
OSStatus ClickControl(WindowRef window, const ControlID& id);
// Clicks the control itself, as above: for a control without an ID (a window's default and
// cancel buttons), as a person finds it in the window's read-out.
OSStatus ClickControl(ControlRef control);
// Chooses an item of a popup button's menu, as ClickControl does with the item as the value.
OSStatus ChoosePopupItem(WindowRef window, const ControlID& id, MenuItemIndex item);
// The same for a popup button a front end shows, by the control itself.
OSStatus ChoosePopupItem(ControlRef control, MenuItemIndex item);
// Clicks the push button of a shown window with the title, or with the command (OK and
// Cancel have no control ID): errUnknownControl when the window has none.
OSStatus ClickButtonTitled(WindowRef window, const std::string& title);
OSStatus ClickButtonWithCommand(WindowRef window, UInt32 command);
// Clicks the close box of a shown window that has one: ('wind', 72) to the window.
OSStatus ClickCloseBox(WindowRef window);

// Opens the Dock tile menu: ('menu', 9) with the menu goes to the application target, then
// the person sees the menu. Nothing when no Dock tile menu is set.
std::optional<MenuView> OpenDockMenu();
// Opens the Dock tile menu and chooses the item: ('cmds', 1) from the menu to the
// application target.
OSStatus ChooseDockMenuItem(MenuItemIndex item);
// Opens the menu bar's menu at the position (from 1): ('menu', 9) to the menu's target.
std::optional<MenuView> OpenMenuBarMenu(UInt16 position);
// Opens the menu and chooses the item: ('cmds', 1) from the menu to the front window's
// target (going on to the application), or to the application target when no window is shown.
OSStatus ChooseMenuBarItem(UInt16 position, MenuItemIndex item);
// Chooses an item of a menu the person has open already (from OpenDockMenu or
// OpenMenuBarMenu), without opening it again.
OSStatus ChooseOpenedDockMenuItem(const MenuView& opened, MenuItemIndex item);
OSStatus ChooseOpenedMenuBarItem(const MenuView& opened, MenuItemIndex item);
// A port's hot key and a port's Dock menu item go through the switch gate (carbon/SwitchGate.h)
// before they are delivered: PressKey and the choices above then return noErr at once. This
// form tells `delivered` the status of the choice once it has been delivered (at once for an
// item that is not held).
OSStatus ChooseOpenedDockMenuItem(const MenuView& opened, MenuItemIndex item, std::function<void(OSStatus)> delivered);

// ('appl', 108) to the application target: the person clicks the application's Dock icon.
OSStatus ShowApplication();
// Whether a front end shows the windows to a person (the desktop, the console, a test reading
// them here): true unless the process runs with none, where a window shown reaches nobody.
void SetWindowsReachAPerson(bool reach);
bool WindowsReachAPerson();
// The login session switched out ('macs', 11) and back in ('macs', 10).
OSStatus SwitchSessionOut();
OSStatus SwitchSessionIn();
// Whether the login session is the active one, as it was switched last; any thread.
bool SessionIsActive();
void MakeOtherProcessFrontmost();
// ('cmds', 1) with 'quit' to the application target.
OSStatus Quit();

// What the person sees.
std::vector<WindowView> Windows();  // front to back, hidden ones too
std::optional<WindowView> FrontWindow();  // the front shown window
std::optional<WindowView> WindowTitled(const std::string& title);
std::optional<ControlView> Control(WindowRef window, const ControlID& id);
MenuView ReadMenu(MenuRef menu);
std::vector<MenuView> MenuBar();
std::optional<MenuView> DockMenu();  // as it stands, without opening it
// The Dock tile's image (RGBA; none while it shows the application's icon) and how often it changed.
platform::dock::TileImage DockTileImage();

// Calls the observer after each change of the Dock tile's image, on the main thread.
void OnDockTileChange(std::function<void()> observer);
// Calls the observer each time a person opens the Dock tile menu (OpenDockMenu), with the menu
// as read after its populate event.
void OnDockMenuOpen(std::function<void(const MenuView&)> observer);
// Calls `before` as each Dock tile menu choice is about to be delivered, and `after` once it
// has been, whatever its status, with the chosen item's command (0 for an item the person
// could not choose) and that status.
void OnDockMenuChoice(std::function<void()> before, std::function<void(MenuCommand command, OSStatus status)> after);

}  // namespace platform::user

namespace platform::carbon {
// The Dock tells the user side's observers that its tile image changed.
void DockTileChanged();
}

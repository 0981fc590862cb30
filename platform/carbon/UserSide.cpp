/*
 * Turns a person's actions into Carbon events and reads windows, controls and menus back into
 * plain view structs. An action first checks that the person could take it, then sends an event or
 * simulates a click and returns the resulting status. Menu choices work on a MenuView snapshot, so
 * an item is judged as it stood when the menu was read. A port's Dock menu choice passes through
 * the switch gate and may be delivered after the call has returned. The observer lists and two
 * flags are the state kept between calls.
 */
#include "carbon/UserSide.h"

#include <atomic>

#include <cctype>
#include <utility>

#include "carbon/Dock.h"
#include "carbon/HotKeys.h"
#include "carbon/Menus.h"
#include "carbon/Processes.h"
#include "carbon/SwitchGate.h"
#include "corefoundation/CFString.h"
#include "system/Faults.h"

namespace platform::user {
namespace {

// The characters of the US layout's keys, unshifted and shifted.
struct KeyCharacters {
  UInt32 keyCode;
  char plain, shifted;
};

// Function keys share this one character, so only the key code in the event tells F1 from F2.
constexpr char kFunctionKey = 0x10;

// Looked up by key code, not by position, since some codes are absent. Keys without a shifted form
// repeat their character, so Shift leaves them alone: codes 18 and 83 both type '1', but only 18
// turns into '!'.
constexpr KeyCharacters kLayout[] = {
    {0, 'a', 'A'},   {1, 's', 'S'},   {2, 'd', 'D'},    {3, 'f', 'F'},    {4, 'h', 'H'},    {5, 'g', 'G'},
    {6, 'z', 'Z'},   {7, 'x', 'X'},   {8, 'c', 'C'},    {9, 'v', 'V'},    {11, 'b', 'B'},   {12, 'q', 'Q'},
    {13, 'w', 'W'},  {14, 'e', 'E'},  {15, 'r', 'R'},   {16, 'y', 'Y'},   {17, 't', 'T'},   {18, '1', '!'},
    {19, '2', '@'},  {20, '3', '#'},  {21, '4', '$'},   {22, '6', '^'},   {23, '5', '%'},   {24, '=', '+'},
    {25, '9', '('},  {26, '7', '&'},  {27, '-', '_'},   {28, '8', '*'},   {29, '0', ')'},   {30, ']', '}'},
    {31, 'o', 'O'},  {32, 'u', 'U'},  {33, '[', '{'},   {34, 'i', 'I'},   {35, 'p', 'P'},   {36, '\r', '\r'},
    {37, 'l', 'L'},  {38, 'j', 'J'},  {39, '\'', '"'},  {40, 'k', 'K'},   {41, ';', ':'},   {42, '\\', '|'},
    {43, ',', '<'},  {44, '/', '?'},  {45, 'n', 'N'},   {46, 'm', 'M'},   {47, '.', '>'},   {48, '\t', '\t'},
    {49, ' ', ' '},  {50, '`', '~'},  {51, 0x08, 0x08}, {53, 0x1B, 0x1B}, {65, '.', '.'},   {67, '*', '*'},
    {69, '+', '+'},  {71, 0x1B, 0x1B}, {75, '/', '/'},  {76, 0x03, 0x03}, {78, '-', '-'},   {81, '=', '='},
    {82, '0', '0'},  {83, '1', '1'},  {84, '2', '2'},   {85, '3', '3'},   {86, '4', '4'},   {87, '5', '5'},
    {88, '6', '6'},  {89, '7', '7'},  {91, '8', '8'},   {92, '9', '9'},   {114, 0x05, 0x05}, {115, 0x01, 0x01},
    {116, 0x0B, 0x0B}, {117, 0x7F, 0x7F}, {119, 0x04, 0x04}, {121, 0x0C, 0x0C}, {123, 0x1C, 0x1C},
    {124, 0x1D, 0x1D}, {125, 0x1F, 0x1F}, {126, 0x1E, 0x1E},
};

// F1 to F15.
constexpr UInt32 kFunctionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113};

constexpr UInt32 kHighestKeyCode = 127;

// Takes over the caller's reference and releases it, so pass only a string the caller owns.
// CFRelease must not be given null, hence the test.
std::string ToText(CFStringRef string) {
  std::string text = platform::cf::ToUTF8(string);
  if (string) CFRelease(string);
  return text;
}

// The status of CreateEvent is dropped; event starts as null, and callers test for that before
// they set parameters. The caller owns the result until it passes it to Send.
EventRef NewEvent(UInt32 eventClass, UInt32 kind) {
  EventRef event = nullptr;
  CreateEvent(nullptr, eventClass, kind, GetCurrentEventTime(), kEventAttributeUserEvent, &event);
  return event;
}

// Consumes the event: the reference is released after delivery, so the caller must not touch it
// again. A null event becomes memFullErr here, which spares each caller a separate error path.
OSStatus Send(EventRef event, EventTargetRef target) {
  if (!event) return memFullErr;
  const OSStatus status = SendEventToEventTarget(event, target);
  ReleaseEvent(event);
  return status;
}

OSStatus SendSimple(UInt32 eventClass, UInt32 kind) {
  return Send(NewEvent(eventClass, kind), GetApplicationEventTarget());
}

OSStatus SendCommand(const HICommandExtended& command, EventTargetRef target) {
  EventRef event = NewEvent(kEventClassCommand, kEventCommandProcess);
  if (event) SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
  return Send(event, target);
}

// Gives handlers the chance to fill or update the menu before it is read. Both callers ignore the
// status, so a menu whose populate event goes unhandled is still read as it stands.
OSStatus Populate(MenuRef menu, EventTargetRef target) {
  EventRef event = NewEvent(kEventClassMenu, kEventMenuPopulate);
  if (event) SetEventParameter(event, kEventParamDirectObject, typeMenuRef, sizeof menu, &menu);
  return Send(event, target);
}

// The item as the person can choose it, if it is visible and enabled.
const MenuItemView* Choosable(const MenuView& view, MenuItemIndex item) {
  // Compares the stored index, not the position in the vector, because ReadMenu leaves hidden
  // items out. The result points into view and is valid only as long as that view lives.
  for (const MenuItemView& each : view.items)
    if (each.index == item) return each.enabled && !each.separator ? &each : nullptr;
  return nullptr;
}

// A missing menu and an item that cannot be chosen give different errors, and neither sends an
// event.
OSStatus ChooseFrom(const std::optional<MenuView>& view, MenuItemIndex item, EventTargetRef target) {
  if (!view) return menuNotFoundErr;
  const MenuItemView* chosen = Choosable(*view, item);
  if (!chosen) return menuItemNotFoundErr;
  HICommandExtended command{};
  command.attributes = kHICommandFromMenu;
  command.commandID = chosen->command;
  // The menu and the item index travel with the command, so a handler can tell apart two items
  // that share a command ID.
  command.source.menu.menuRef = view->menu;
  command.source.menu.menuItemIndex = item;
  return SendCommand(command, target);
}

// Observers of the Dock tile and its menu: kept to the end of the process.
template <class Observer>
std::vector<Observer>& ObserversOf() {
  // Each observer type gets its own vector, which keeps tile, menu-open and menu-choice observers
  // apart. A new kind of observer with the same function type would share an existing list unless
  // it is wrapped in a struct.
  static auto* observers = new std::vector<Observer>;
  return *observers;
}

using MenuOpenObserver = std::function<void(const MenuView&)>;
struct MenuChoiceObserver {
  std::function<void()> before;
  std::function<void(MenuCommand, OSStatus)> after;
};

// The observers run in before and after pairs even when nothing can be chosen; the after calls
// then receive command 0 and the error from ChooseFrom.
OSStatus DeliverDockMenuChoice(const std::optional<MenuView>& view, MenuItemIndex item) {
  const MenuItemView* chosen = view ? Choosable(*view, item) : nullptr;
  for (const MenuChoiceObserver& observer : ObserversOf<MenuChoiceObserver>()) observer.before();
  const OSStatus status = ChooseFrom(view, item, GetApplicationEventTarget());
  for (const MenuChoiceObserver& observer : ObserversOf<MenuChoiceObserver>())
    observer.after(chosen ? chosen->command : 0, status);
  return status;
}

// A port's item waits for the switch gate, and is then delivered as it was chosen.
OSStatus ChooseFromDockMenu(const std::optional<MenuView>& view, MenuItemIndex item,
                            std::function<void(OSStatus)> delivered = {}) {
  const MenuItemView* chosen = view ? Choosable(*view, item) : nullptr;
  // Only a choosable item can yield a port. A disabled 'SPC2' item therefore gets 0 and fails at
  // once instead of waiting at the gate, while an enabled one gives port 2.
  const unsigned port = chosen ? platform::carbon::PortOfMenuCommand(chosen->command) : 0;
  if (port == 0) {
    const OSStatus status = DeliverDockMenuChoice(view, item);
    if (delivered) delivered(status);
    return status;
  }
  // The view and the item are captured by copy because the gate may run this after the caller's
  // MenuView is gone.
  platform::carbon::DeliverThroughSwitchGate(port, [view, item, delivered = std::move(delivered)] {
    const OSStatus status = DeliverDockMenuChoice(view, item);
    if (delivered) delivered(status);
  });
  // Says only that the choice was handed over; the status of the delivery itself reaches the
  // caller through delivered.
  return noErr;
}

OSStatus Click(WindowRef window, ControlRef control, std::optional<MenuItemIndex> popupItem) {
  // All refusals come before the first change, so a rejected click leaves the window order and the
  // popup's value as they were.
  if (!IsWindowVisible(window)) return errInvalidWindowRef;
  if (!IsControlVisible(control) || !IsControlEnabled(control) || !IsControlActive(control))
    return errControlHiddenOrDisabled;
  ControlKind kind{};
  GetControlKind(control, &kind);
  if (popupItem) {
    if (kind.kind != kControlKindPopupButton) return errInvalidPartCode;
    MenuRef menu = nullptr;
    GetControlData(control, kControlEntireControl, kControlPopupButtonMenuRefTag, sizeof menu, &menu, nullptr);
    // The temporary MenuView lives until the end of this condition, which is enough because the
    // pointer is only tested for null.
    if (!menu || !Choosable(ReadMenu(menu), *popupItem)) return menuItemNotFoundErr;
  }
  // A window that is already in front is not selected again.
  if (FrontNonFloatingWindow() != window) SelectWindow(window);
  // The value is set before the click, so handlers that the click runs find the newly chosen item
  // in the control.
  if (popupItem) SetControl32BitValue(control, *popupItem);
  return HIViewSimulateClick(control, kControlEntireControl, 0, nullptr);
}


EventTargetRef MenuBarChoiceTarget() {
  WindowRef front = FrontNonFloatingWindow();
  return front ? GetWindowEventTarget(front) : GetApplicationEventTarget();
}

// Where a key-down goes: the focused field of the active window, if the person can use it.
EventTargetRef KeyTarget() {
  // Falls back step by step: without an active window the application gets the key, and with a
  // focus that is missing, hidden, disabled or inactive the window does.
  WindowRef window = ActiveNonFloatingWindow();
  if (!window) return GetApplicationEventTarget();
  ControlRef focus = nullptr;
  {
    // The braces end this object's scope right after the focus query, so the checks below run
    // without it.
    const platform::faults::InternalUse internal;  // the person sees where the focus is
    GetKeyboardFocus(window, &focus);
  }
  if (focus && IsControlVisible(focus) && IsControlEnabled(focus) && IsControlActive(focus))
    return GetControlEventTarget(focus);
  return GetWindowEventTarget(window);
}

ControlView ViewOf(ControlRef control) {
  // Zeroes the plain fields first, because most results below go unchecked: a query that stores
  // nothing leaves zero rather than garbage.
  ControlView view{};
  view.control = control;
  GetControlID(control, &view.id);
  ControlKind kind{};
  GetControlKind(control, &kind);
  view.kind = kind.kind;
  CFStringRef title = nullptr;
  if (CopyControlTitleAsCFString(control, &title) == noErr) view.title = ToText(title);
  view.titleWidth = platform::carbon::PopupTitleWidth(control);
  CFStringRef text = nullptr;
  // Controls that do not answer this tag keep an empty text. For those that do, the string
  // received belongs to the caller, and ToText releases it.
  if (GetControlData(control, kControlEntireControl, kControlEditTextCFStringTag, sizeof text, &text, nullptr) == noErr)
    view.text = ToText(text);
  view.value = GetControl32BitValue(control);
  view.minimum = GetControl32BitMinimum(control);
  view.maximum = GetControl32BitMaximum(control);
  view.visible = IsControlVisible(control);
  view.enabled = IsControlEnabled(control);
  view.active = IsControlActive(control);
  GetControlBounds(control, &view.bounds);
  GetControlCommandID(control, &view.command);
  MenuRef menu = nullptr;
  // Hidden menu items are missing from view.items, so a popup's value is not a position in it:
  // with item 2 hidden, value 3 is the second entry.
  if (GetControlData(control, kControlEntireControl, kControlPopupButtonMenuRefTag, sizeof menu, &menu, nullptr) ==
          noErr &&
      menu)
    for (const MenuItemView& item : ReadMenu(menu).items) view.items.push_back(item.text);
  return view;
}

// Adds each child before its own children, which gives the depth-first order, and never adds the
// container itself. A child that cannot be fetched is skipped and the rest are still read.
void CollectControls(ControlRef container, std::vector<ControlView>& out) {
  UInt16 count = 0;
  CountSubControls(container, &count);
  // Subcontrols are numbered from 1, so the loop includes count.
  for (UInt16 i = 1; i <= count; ++i) {
    ControlRef child = nullptr;
    if (GetIndexedSubControl(container, i, &child) != noErr) continue;
    out.push_back(ViewOf(child));
    CollectControls(child, out);
  }
}

WindowView ViewOf(WindowRef window) {
  WindowView view{};
  view.window = window;
  CFStringRef title = nullptr;
  if (CopyWindowTitleAsCFString(window, &title) == noErr) view.title = ToText(title);
  view.visible = IsWindowVisible(window);
  GetWindowBounds(window, kWindowContentRgn, &view.bounds);
  {
    const platform::faults::InternalUse internal;
    GetKeyboardFocus(window, &view.focus);
  }
  GetWindowDefaultButton(window, &view.defaultButton);
  GetWindowCancelButton(window, &view.cancelButton);
  // Starting from the root view keeps the root itself out of the list.
  CollectControls(HIViewGetRoot(window), view.controls);
  return view;
}

// Clicks the first push button of the shown window that picks chooses.
template <class Picks>
OSStatus ClickButton(WindowRef window, Picks picks) {
  if (!IsWindowVisible(window)) return errInvalidWindowRef;
  // The first match decides, even if it is hidden or disabled: Click's error is then returned and
  // later matches are not tried. The loop's reference to controls keeps the temporary WindowView
  // alive until it ends.
  for (const ControlView& control : ViewOf(window).controls)
    if (control.kind == kControlKindPushButton && picks(control)) return Click(window, control.control, std::nullopt);
  return errUnknownControl;
}

}  // namespace

char CharacterOfKey(UInt32 keyCode, UInt32 modifiers) {
  // Function keys have no entry in kLayout and would otherwise end up as 0, the answer for an
  // unknown key.
  for (UInt32 functionKey : kFunctionKeys)
    if (functionKey == keyCode) return kFunctionKey;
  for (const KeyCharacters& key : kLayout) {
    if (key.keyCode != keyCode) continue;
    const bool letter = std::isalpha(static_cast<unsigned char>(key.plain));
    const bool shift = (modifiers & shiftKey) != 0;
    const bool capsLock = letter && (modifiers & alphaLock) != 0;
    // Shift and Caps Lock cancel each other on letters: key 0 gives 'A' with either one and 'a'
    // with both. Caps Lock does not count for other keys, so key 18 stays '1' until Shift is held.
    return shift != capsLock ? key.shifted : key.plain;
  }
  return 0;
}

OSStatus PressKey(UInt32 keyCode, UInt32 modifiers, std::optional<char> typed) {
  if (keyCode > kHighestKeyCode) return paramErr;
  // Hot keys come first: a press taken here never becomes a key-down event, so the focused field
  // does not see it.
  if (platform::carbon::DeliverHotKey(keyCode, modifiers)) return noErr;
  EventRef event = NewEvent(kEventClassKeyboard, kEventRawKeyDown);
  if (event) {
    // A character supplied by the caller wins over the US layout, even when it is 0; only the
    // character changes, while key code and modifiers are sent as given.
    const char character = typed ? *typed : CharacterOfKey(keyCode, modifiers);
    SetEventParameter(event, kEventParamKeyCode, typeUInt32, sizeof keyCode, &keyCode);
    SetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, 1, &character);
    SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  }
  return Send(event, KeyTarget());
}

OSStatus Click(WindowRef window, const ControlID& id, std::optional<MenuItemIndex> popupItem) {
  // Tested before the lookup, so a hidden window gives errInvalidWindowRef even for an ID it does
  // not contain.
  if (!IsWindowVisible(window)) return errInvalidWindowRef;
  ControlRef control = nullptr;
  if (OSStatus status = GetControlByID(window, &id, &control)) return status;
  return Click(window, control, popupItem);
}

OSStatus ClickControl(WindowRef window, const ControlID& id) { return Click(window, id, std::nullopt); }

OSStatus ClickControl(ControlRef control) {
  // The owner is looked up from the control, so the caller needs no window; a control without one
  // is refused.
  WindowRef window = GetControlOwner(control);
  if (!window) return errInvalidWindowRef;
  return Click(window, control, std::nullopt);
}

OSStatus ChoosePopupItem(WindowRef window, const ControlID& id, MenuItemIndex item) { return Click(window, id, item); }

OSStatus ChoosePopupItem(ControlRef control, MenuItemIndex item) {
  WindowRef window = GetControlOwner(control);
  if (!window) return errInvalidWindowRef;
  return Click(window, control, item);
}

OSStatus ClickButtonTitled(WindowRef window, const std::string& title) {
  return ClickButton(window, [&](const ControlView& control) { return control.title == title; });
}

OSStatus ClickButtonWithCommand(WindowRef window, UInt32 command) {
  return ClickButton(window, [&](const ControlView& control) { return control.command == command; });
}

OSStatus ClickCloseBox(WindowRef window) {
  WindowAttributes attributes = 0;
  if (!IsWindowVisible(window) || GetWindowAttributes(window, &attributes) != noErr) return errInvalidWindowRef;
  if (!(attributes & kWindowCloseBoxAttribute)) return errInvalidPartCode;
  // Only the event is sent; nothing here closes the window, which is left to whatever handles the
  // event.
  EventRef event = NewEvent(kEventClassWindow, kEventWindowClose);
  if (event) SetEventParameter(event, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
  return Send(event, GetWindowEventTarget(window));
}

std::optional<MenuView> OpenDockMenu() {
  MenuRef menu = GetApplicationDockTileMenu();
  if (!menu) return std::nullopt;
  // A populate handler could install another Dock tile menu; the extra reference keeps this one
  // valid until ReadMenu is done.
  RetainMenu(menu);  // kept for the person while the menu is open
  Populate(menu, GetApplicationEventTarget());
  MenuView view = ReadMenu(menu);
  ReleaseMenu(menu);
  for (const MenuOpenObserver& observer : ObserversOf<MenuOpenObserver>()) observer(view);
  return view;
}

// The item number refers to the menu as it stands after the populate event. With no Dock tile menu
// the result is menuNotFoundErr.
OSStatus ChooseDockMenuItem(MenuItemIndex item) { return ChooseFromDockMenu(OpenDockMenu(), item); }

std::optional<MenuView> OpenMenuBarMenu(UInt16 position) {
  const std::vector<MenuRef> menus = platform::carbon::MenuBarMenus();
  // Positions count from 1, so position 1 is menus[0]; 0 must be refused before the subtraction
  // below.
  if (position < 1 || position > menus.size()) return std::nullopt;
  MenuRef menu = menus[position - 1];
  Populate(menu, GetMenuEventTarget(menu));
  return ReadMenu(menu);
}

OSStatus ChooseMenuBarItem(UInt16 position, MenuItemIndex item) {
  const EventTargetRef target = MenuBarChoiceTarget();  // the window in front before the menu opened
  // The target has to be settled before this call, because a populate handler may bring another
  // window forward, which would then receive the command.
  return ChooseFrom(OpenMenuBarMenu(position), item, target);
}

OSStatus ChooseOpenedDockMenuItem(const MenuView& opened, MenuItemIndex item) { return ChooseFromDockMenu(opened, item); }

OSStatus ChooseOpenedDockMenuItem(const MenuView& opened, MenuItemIndex item, std::function<void(OSStatus)> delivered) {
  return ChooseFromDockMenu(opened, item, std::move(delivered));
}

OSStatus ChooseOpenedMenuBarItem(const MenuView& opened, MenuItemIndex item) {
  // The menu was opened earlier, so the target is the window in front now, at the moment of the
  // choice.
  return ChooseFrom(opened, item, MenuBarChoiceTarget());
}

OSStatus ShowApplication() { return SendSimple(kEventClassApplication, kEventAppShown); }
namespace {
std::atomic<bool> sessionActive{true};  // read by the device provider's helper threads too
// A plain bool is enough here, since this flag belongs to the main thread.
bool windowsReachAPerson = true;
}  // namespace

void SetWindowsReachAPerson(bool reach) { windowsReachAPerson = reach; }

bool WindowsReachAPerson() { return windowsReachAPerson; }

OSStatus SwitchSessionOut() {
  // The flag changes before the event goes out, here and in SwitchSessionIn, so a handler that
  // asks SessionIsActive already gets the new state.
  sessionActive = false;
  return SendSimple(kEventClassSystem, kEventSystemUserSessionDeactivated);
}

OSStatus SwitchSessionIn() {
  sessionActive = true;
  return SendSimple(kEventClassSystem, kEventSystemUserSessionActivated);
}

bool SessionIsActive() { return sessionActive; }

void MakeOtherProcessFrontmost() { platform::carbon::MakeOtherProcessFrontmost(); }

OSStatus Quit() {
  // The attributes stay zero, unlike in ChooseFrom, so the command does not claim to come from a
  // menu.
  HICommandExtended command{};
  command.commandID = kHICommandQuit;
  return SendCommand(command, GetApplicationEventTarget());
}

std::vector<WindowView> Windows() {
  std::vector<WindowView> windows;
  for (WindowRef window = GetWindowList(); window; window = GetNextWindow(window)) windows.push_back(ViewOf(window));
  return windows;
}

std::optional<WindowView> FrontWindow() {
  WindowRef front = FrontNonFloatingWindow();
  if (!front) return std::nullopt;
  return ViewOf(front);
}

std::optional<WindowView> WindowTitled(const std::string& title) {
  // With duplicate titles the window nearest the front wins, and a hidden window can match too;
  // callers that need a shown one must check visible.
  for (WindowView& window : Windows())
    if (window.title == title) return window;
  return std::nullopt;
}

std::optional<ControlView> Control(WindowRef window, const ControlID& id) {
  ControlRef control = nullptr;
  // A failed lookup gives nothing, but a hidden or disabled control is still returned; Usable
  // tells whether the person could act on it.
  if (GetControlByID(window, &id, &control) != noErr) return std::nullopt;
  return ViewOf(control);
}

// Copies texts and flags, so later changes to the menu do not show in the view. The menu reference
// in it is stored without being retained here.
MenuView ReadMenu(MenuRef menu) {
  MenuView view{};
  view.menu = menu;
  CFStringRef title = nullptr;
  if (CopyMenuTitleAsCFString(menu, &title) == noErr) view.title = ToText(title);
  const UInt16 count = CountMenuItems(menu);
  for (MenuItemIndex index = 1; index <= count; ++index) {
    MenuItemAttributes attributes = 0;
    GetMenuItemAttributes(menu, index, &attributes);
    // Hidden items are dropped, but index goes on counting them, so the numbers stay those the
    // Menu Manager uses: with item 2 of 3 hidden, the view holds 1 and 3.
    if (attributes & kMenuItemAttrHidden) continue;
    MenuItemView item{};
    item.index = index;
    item.text = platform::carbon::ShownItemText(menu, index);
    item.textKey = platform::carbon::ItemTextKey(menu, index);
    GetMenuItemCommandID(menu, index, &item.command);
    GetItemMark(menu, index, &item.mark);
    item.enabled = !(attributes & kMenuItemAttrDisabled);
    item.separator = (attributes & kMenuItemAttrSeparator) != 0;
    view.items.push_back(item);
  }
  return view;
}

std::vector<MenuView> MenuBar() {
  std::vector<MenuView> menus;
  // No populate event is sent, so a menu that is filled on opening shows what it last held;
  // OpenMenuBarMenu gives the fresh content.
  for (MenuRef menu : platform::carbon::MenuBarMenus()) menus.push_back(ReadMenu(menu));
  return menus;
}

std::optional<MenuView> DockMenu() {
  MenuRef menu = GetApplicationDockTileMenu();
  if (!menu) return std::nullopt;
  return ReadMenu(menu);
}

platform::dock::TileImage DockTileImage() { return platform::dock::ShownTileImage(); }

std::vector<std::function<void()>>& DockTileObservers() { return ObserversOf<std::function<void()>>(); }

void OnDockTileChange(std::function<void()> observer) { DockTileObservers().push_back(std::move(observer)); }

void OnDockMenuOpen(std::function<void(const MenuView&)> observer) {
  ObserversOf<MenuOpenObserver>().push_back(std::move(observer));
}

void OnDockMenuChoice(std::function<void()> before, std::function<void(MenuCommand, OSStatus)> after) {
  // Both functions are called later without a test, so neither may be empty: calling an empty
  // std::function throws.
  ObserversOf<MenuChoiceObserver>().push_back({std::move(before), std::move(after)});
}

}  // namespace platform::user

void platform::carbon::DockTileChanged() {
  // Observers run one after another in the order they registered, and all have returned before the
  // caller goes on.
  for (const auto& observer : platform::user::DockTileObservers()) observer();
}

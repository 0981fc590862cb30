/*
 * Runs the Preferences dialog, which edits four hot keys and the options of a KVM switch. Create
 * shows the single window; each opening fills the controls from the KVMSwitch record through
 * InitSettings, and HandleCommand saves on OK and discards on Cancel. Key edits collect in
 * HotConfig, while option edits stay in the controls until SaveSettings compares them with the
 * record and sends the switch what differs. Two sets indexed by control id remember which options
 * were filled and which controls were hit, so that a control that never showed the record's value
 * does not overwrite it.
 */
#include "ui/MainWindow.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "app/KVMSwitch.h"
#include "carbon/Carbon.h"
#include "corefoundation/CoreFoundation.h"
#include "kvm/KVMCommands.h"
#include "ui/HotKeyCapture.h"

MainWindow* pOurWindow = nullptr;
// One entry for each port: the edited key, its field and the installed handler. A null handler
// means there is none to remove.
HOT_KEY_CONFIG HotConfig[4];

// The popup's items follow these rows, counted from 1. The zero code ends the list for every loop
// over it, so it must stay last and no key with code 0 can be listed.
const _HOT_KEY HotKeyList[6] = {
    {0x47, "Scroll Lock"}, {0x53, "Num Lock"}, {0x39, "Caps Lock"}, {0x45, "F12"}, {0x29, "esc"}, {0, ""},
};

const ControlID kHotKeyIDs[4] = {{'HOTG', 2}, {'HOTG', 3}, {'HOTG', 4}, {'HOTG', 5}};
// These ids index filledOptions and chosenPopups without their signature, so they must differ from
// each other and stay below the size of the sets.
const ControlID kOptionGroupId = {'OPTG', 10};
const ControlID kBuzzerID = {'OPTG', 11};
const ControlID kFixAudioPortID = {'OPTG', 12};
const ControlID kAudioPortNumberID = {'OPTG', 13};
const ControlID kFixHUBPortIDs[2] = {{'OPTG', 14}, {'OPTG', 16}};
const ControlID kHUBPortNumberIDs[2] = {{'OPTG', 15}, {'OPTG', 17}};
const ControlID kAutoScanPeriodID = {'OPTG', 18};
const ControlID kUniversalHotKeyID = {'OPTG', 20};
const ControlID kHotKeysNotSavedID = {'HOTG', 6};

namespace {

// The audio row's binding commands; the hub rows name their hub, 0 or 1.
constexpr int kAudio = -1;
// The period lists: USB "10" to "60", HID "5" to "100", both five times the stored period.
constexpr int kUSBFirstPeriod = 2, kUSBPeriodCount = 11;
constexpr int kHIDFirstPeriod = 1, kHIDPeriodCount = 20;
constexpr int kSecondsPerPeriod = 5;

void EnterLock() { MPEnterCriticalRegion(KVMSwitch.lock, kDurationForever); }
void ExitLock() { MPExitCriticalRegion(KVMSwitch.lock); }

// The popup's menu, null when it cannot be obtained.
MenuRef PopupMenu(ControlRef popup) {
  MenuRef menu = nullptr;
  if (GetControlData(popup, kControlEntireControl, kControlPopupButtonMenuHandleTag, sizeof menu, &menu, nullptr) !=
      noErr) {
    return nullptr;
  }
  return menu;
}

void DeleteAllItems(MenuRef menu) {
  const UInt16 count = CountMenuItems(menu);
  if (count > 0) DeleteMenuItems(menu, 1, count);
}

// Takes over the caller's reference to the text and releases it. A null text, from a failed
// creation, adds no item.
void AppendItem(MenuRef menu, CFStringRef text) {
  if (text == nullptr) return;
  AppendMenuItemTextWithCFString(menu, text, 0, 0, nullptr);
  CFRelease(text);
}

// The popup's item of the trigger key, 0 when HotKeyList has none.
int TriggerKeyItem(int32_t code) {
  // Code 0x39 is in row 2 and gives item 3. Code 0 gives 0, because the loop stops before it
  // compares the last row.
  for (int row = 0; HotKeyList[row].keyCode != 0; ++row) {
    if (HotKeyList[row].keyCode == code) return row + 1;
  }
  return 0;
}

int TriggerKeyCount() {
  int count = 0;
  while (HotKeyList[count].keyCode != 0) ++count;
  return count;
}

// Fixing takes two commands, the unbinding first and then the port, counted from 0. Without
// fixing, the bind command goes alone and port is not used.
void SendPortBinding(_KVM_INFO& info, int hub, bool fixed, int port) {
  if (hub == kAudio) {
    if (fixed) {
      KVMUnbindAudio(&info);
      KVMFixAudioPortNumber(&info, port);
    } else {
      KVMBindAudio(&info);
    }
  } else if (fixed) {
    KVMUnbindHUB(&info, hub);
    KVMFixHUBPortNumber(&info, hub, port);
  } else {
    KVMBindHUB(&info, hub);
  }
}

}  // namespace

void MainWindow::Create(bool show) {
  if (pOurWindow == nullptr) {
    pOurWindow = new MainWindow();
    pOurWindow->isOpen = false;
    RepositionWindow(pOurWindow->window, nullptr, kWindowCenterOnMainScreen);
    // Null handlers let CloseDialog run before the first opening, as it does when the first call
    // is Create(false).
    std::memset(HotConfig, 0, sizeof HotConfig);
  }
  if (show) {
    // Showing moves the keyboard focus on to the next field. An opening gives it to port 1's
    // field, so that a key pressed at once changes port 1's key; bringing the open dialog
    // forward leaves it in its field.
    ControlRef focus = nullptr;
    if (!pOurWindow->isOpen) {
      pOurWindow->isOpen = true;
      // InitSettings copies from the record, so the refresh has to come first.
      RefreshSwitchRecord();
      pOurWindow->InitSettings();
      focus = HotConfig[0].control;
    } else {
      // Read before Select and Show, which can move the focus; it is given back after them.
      GetKeyboardFocus(pOurWindow->window, &focus);
    }
    pOurWindow->Select();
    pOurWindow->Show();
    if (focus != nullptr) SetKeyboardFocus(pOurWindow->window, focus, kControlEditTextPart);
  } else {
    // Key edits not saved are dropped with this: the next opening fills HotConfig from the record
    // again.
    pOurWindow->CloseDialog();
    pOurWindow->Hide();
  }
}

MainWindow::MainWindow() : TWindow(CFSTR("Preferences"), CFSTR("main")), isOpen(false) {}

// With the pointer null, the next Create makes a new window instead of using a deleted one.
MainWindow::~MainWindow() { pOurWindow = nullptr; }

ControlRef MainWindow::FindControl(const ControlID& id) {
  HIViewRef control = nullptr;
  if (HIViewFindByID(HIViewGetRoot(window), id, &control) != noErr) return nullptr;
  return control;
}

// Shows or hides the control; the control when it is there and shown, else null.
ControlRef MainWindow::ShowControlIf(const ControlID& id, bool shown) {
  ControlRef control = FindControl(id);
  if (control == nullptr) return nullptr;
  if (!shown) {
    HideControl(control);
    return nullptr;
  }
  ShowControl(control);
  return control;
}

OSStatus MainWindow::InitSettings() {
  // The line of a failed save belongs to the OK that met it.
  if (ControlRef notSaved = FindControl(kHotKeysNotSavedID)) HideControl(notSaved);
  ShowKeyHolder(window, -1);
  // Hits from an earlier opening must not count as choices in this one.
  chosenPopups.reset();
  filledOptions.reset();
  // Every field shows its port's key in force before any handler is installed, so that a
  // failed installation never leaves a port's working copy unfilled.
  for (int i = 0; i < 4; ++i) {
    HOT_KEY_CONFIG& config = HotConfig[i];
    // Copied before the field is looked up, so that a port without a field still has its key when
    // SaveSettings copies all four back.
    config.hotKey = KVMSwitch.hotKeys[i];
    config.control = FindControl(kHotKeyIDs[i]);
    if (config.control == nullptr) continue;
    // Bounded by the array, so a name that fills it without a zero byte is not read past its end.
    const size_t length = strnlen(config.hotKey.name, sizeof config.hotKey.name);
    SetControlData(config.control, kControlEntireControl, kControlEditTextTextTag, static_cast<Size>(length),
                   config.hotKey.name);
  }
  static const EventTypeSpec kRawKeyDown = {kEventClassKeyboard, kEventRawKeyDown};
  // Made once and shared by the four fields across openings.
  static const EventHandlerUPP handler = NewEventHandlerUPP(Handle_EventRawKeyDown);
  for (int i = 0; i < 4; ++i) {
    HOT_KEY_CONFIG& config = HotConfig[i];
    if (config.control == nullptr) continue;
    // The port index itself travels in the user data pointer, and Handle_EventRawKeyDown turns it
    // back into a number.
    const OSStatus status = InstallEventHandler(GetControlEventTarget(config.control), handler, 1, &kRawKeyDown,
                                                reinterpret_cast<void*>(static_cast<uintptr_t>(i)), &config.keyHandler);
    // Leaves the options unmarked in filledOptions, so a later OK saves the hot keys but leaves
    // the switch's options alone. Handlers installed before the failure are removed by
    // CloseDialog.
    if (status != noErr) return status;
  }

  const _KVM_INFO& info = KVMSwitch.info;
  ControlRef group = FindControl(kOptionGroupId);
  // SaveSettings tests for the same status before it touches the options.
  if (info.status != 2) {
    if (group != nullptr) DisableControl(group);
  } else {
    if (group != nullptr) EnableControl(group);

    if (ControlRef buzzer = ShowControlIf(kBuzzerID, info.hasBuzzer)) {
      SetControl32BitValue(buzzer, info.buzzerOn ? 1 : 0);
      MarkFilled(kBuzzerID);
    }

    FillPortRow(kFixAudioPortID, kAudioPortNumberID, info.hasAudio, info.canFixAudio, info.audioFixed, info.audioPort);
    for (int j = 0; j < 2; ++j) {
      FillPortRow(kFixHUBPortIDs[j], kHUBPortNumberIDs[j], info.hasHub[j], info.canFixHub[j], info.hubFixed[j],
                  info.hubPort[j]);
    }

    FillPeriod(info);
    FillTriggerKey(info);
  }

  // Sets each port popup active or inactive to match its checkbox. The calls also mark ids 12, 14
  // and 16 as hit, which does no harm: ItemToSave is asked about popups, never about these
  // checkboxes.
  HandleItemHit(static_cast<short>(kFixAudioPortID.id));
  HandleItemHit(static_cast<short>(kFixHUBPortIDs[0].id));
  HandleItemHit(static_cast<short>(kFixHUBPortIDs[1].id));
  return noErr;
}

// A fix checkbox and its port popup: audio, or one of the hubs.
void MainWindow::FillPortRow(const ControlID& fixID, const ControlID& portID, bool hasRow, bool canFix, bool fixed,
                             int port) {
  ControlRef fix = FindControl(fixID);
  ControlRef popup = FindControl(portID);
  if (!hasRow) {
    if (fix != nullptr) HideControl(fix);
    if (popup != nullptr) HideControl(popup);
    return;
  }
  if (fix != nullptr) {
    ShowControl(fix);
    // A row that cannot be fixed shows an unchecked, inactive box even if the record says fixed;
    // SaveSettings skips such rows, so this does not reach the switch.
    SetControl32BitValue(fix, canFix && fixed ? 1 : 0);
    MarkFilled(fixID);
    if (canFix) {
      ActivateControl(fix);
    } else {
      DeactivateControl(fix);
    }
  }
  if (popup != nullptr) {
    ShowControl(popup);
    // FillPopup uses the menu without testing it. Without a menu the popup stays unmarked, and
    // ItemToSave then keeps the record's port.
    if (PopupMenu(popup) != nullptr) {
      FillPopup(popup, 1, KVMSwitch.info.portCount, 1);
      MarkFilled(portID);
    }
    // The record counts ports from 0 and the items from 1: port 0 is item 1, shown as "1".
    SetControl32BitValue(popup, port + 1);
  }
}

// The auto-scan period list of the switch's transport, with the record's period chosen.
void MainWindow::FillPeriod(const _KVM_INFO& info) {
  ControlRef period = ShowControlIf(kAutoScanPeriodID, info.hasAutoScanPeriod);
  if (period == nullptr || PopupMenu(period) == nullptr) return;
  const bool usb = info.transport == TRANSPORT_USB;
  FillPopup(period, usb ? kUSBFirstPeriod : kHIDFirstPeriod, usb ? kUSBPeriodCount : kHIDPeriodCount,
            kSecondsPerPeriod);
  // The USB list starts at period 2, so its items lie one below the period: period 6, 30 seconds,
  // is item 5 there but item 6 in the HID list.
  SetControl32BitValue(period, usb ? info.autoScanPeriod - 1 : info.autoScanPeriod);
  MarkFilled(kAutoScanPeriodID);
}

// The trigger keys of HotKeyList, with the switch's key chosen when the list has it.
void MainWindow::FillTriggerKey(const _KVM_INFO& info) {
  ControlRef trigger = ShowControlIf(kUniversalHotKeyID, info.hasUniversalHotKey);
  if (trigger == nullptr) return;
  if (MenuRef menu = PopupMenu(trigger)) {
    DeleteAllItems(menu);
    for (int row = 0; HotKeyList[row].keyCode != 0; ++row) {
      AppendItem(menu, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s"), HotKeyList[row].name));
    }
    MarkFilled(kUniversalHotKeyID);
  }
  // A key missing from the list leaves the popup's value as it was; that value counts at OK only
  // if the user has hit the popup.
  if (int item = TriggerKeyItem(info.universalHotKey)) SetControl32BitValue(trigger, item);
}

// The popup must have a menu. Old items go first, since the window is reused and a second opening
// would otherwise append the list again.
void MainWindow::FillPopup(ControlRef popup, int firstItem, int itemCount, int step) {
  MenuRef menu = PopupMenu(popup);
  DeleteAllItems(menu);
  for (int k = 0; k < itemCount; ++k) {
    AppendItem(menu, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), (firstItem + k) * step));
  }
}

void MainWindow::HandleItemHit(short id) {
  // Remembers the hit for ItemToSave; an id outside the set is ignored.
  if (id >= 0 && static_cast<size_t>(id) < chosenPopups.size()) chosenPopups.set(static_cast<size_t>(id));
  ControlID popupID;
  if (id == kFixAudioPortID.id) {
    popupID = kAudioPortNumberID;
  } else if (id == kFixHUBPortIDs[0].id) {
    popupID = kHUBPortNumberIDs[0];
  } else if (id == kFixHUBPortIDs[1].id) {
    popupID = kHUBPortNumberIDs[1];
  } else {
    return;
  }
  const ControlID fixID = {kOptionGroupId.signature, id};
  ControlRef fix = FindControl(fixID);
  ControlRef popup = FindControl(popupID);
  if (fix == nullptr || popup == nullptr) return;
  // The port matters only while the box is checked, so an unchecked box makes the popup inactive.
  switch (GetControl32BitValue(fix)) {
    case 0:
      DeactivateControl(popup);
      break;
    case 1:
      ActivateControl(popup);
      break;
  }
}

void MainWindow::MarkFilled(const ControlID& id) { filledOptions.set(static_cast<size_t>(id.id)); }

bool MainWindow::WasFilled(const ControlID& id) const { return filledOptions.test(static_cast<size_t>(id.id)); }

// Gives the item to save: the popup's own value, or recordItem when that value cannot be taken for
// the user's wish. With 20 items and recordItem 25, the list has no item for the record, so what
// the popup reads is not the record's value; 25 comes back unless the user has hit the popup.
// Callers then see no difference and send nothing.
int MainWindow::ItemToSave(const ControlID& id, ControlRef popup, int recordItem) const {
  // A popup without items has no item to choose, whatever its value reads.
  const int itemCount = GetControl32BitMaximum(popup);
  if (!WasFilled(id) || itemCount < 1) return recordItem;
  const bool shown = recordItem >= 1 && recordItem <= itemCount;
  if (!shown && !chosenPopups.test(static_cast<size_t>(id.id))) return recordItem;
  return GetControlValue(popup);
}

// fixed and port refer into the switch record, which is updated in place before the commands go
// out. The caller holds the lock.
void MainWindow::SavePortRow(const ControlID& fixID, const ControlID& portID, uint8_t& fixed, int32_t& port, int hub) {
  ControlRef fix = FindControl(fixID);
  ControlRef popup = FindControl(portID);
  if (!WasFilled(fixID) || fix == nullptr || popup == nullptr) return;
  const bool newFixed = GetControl32BitValue(fix) == 1;
  const int newPort = ItemToSave(portID, popup, port + 1) - 1;
  // A different port alone counts only if the row was fixed already. From fixed at port 0,
  // choosing item 3 gives newPort 2 and sends it; with the box unchecked before and after, the
  // popup's value is ignored.
  if (newFixed != (fixed != 0) || (fixed && newPort != port)) {
    fixed = newFixed ? 1 : 0;
    port = newPort;
    SendPortBinding(KVMSwitch.info, hub, newFixed, port);
  }
}

// The result tells only whether the hot keys were saved. The options are handled either way, and a
// failure to save does not stop the new keys from being registered.
bool MainWindow::SaveSettings() {
  for (int i = 0; i < 4; ++i) KVMSwitch.hotKeys[i] = HotConfig[i].hotKey;
  const bool saved = SetHotKeyConfiguration(KVMSwitch.hotKeys);
  RegisterHotKeys();

  // Held while the options are compared, updated and sent, so that no other holder of the lock
  // changes the record in between.
  EnterLock();
  _KVM_INFO& info = KVMSwitch.info;
  // Controls that were not filled from a switch say nothing of what the user wants of it.
  if (info.status == 2) {
    ControlRef buzzer = FindControl(kBuzzerID);
    if (info.hasBuzzer && WasFilled(kBuzzerID) && buzzer != nullptr) {
      const bool on = GetControl32BitValue(buzzer) == 1;
      // Reduces the record's flag to true or false before comparing it with the checkbox.
      if (on != (info.buzzerOn != 0)) {
        info.buzzerOn = on ? 1 : 0;
        KVMSetBuzzer(&info, on);
      }
    }
    if (info.hasAudio && info.canFixAudio) {
      SavePortRow(kFixAudioPortID, kAudioPortNumberID, info.audioFixed, info.audioPort, kAudio);
    }
    for (int j = 0; j < 2; ++j) {
      if (info.hasHub[j] && info.canFixHub[j]) {
        SavePortRow(kFixHUBPortIDs[j], kHUBPortNumberIDs[j], info.hubFixed[j], info.hubPort[j], j);
      }
    }
    ControlRef period = FindControl(kAutoScanPeriodID);
    if (info.hasAutoScanPeriod && WasFilled(kAutoScanPeriodID) && period != nullptr) {
      const bool usb = info.transport == TRANSPORT_USB;
      // The inverse of the mapping in FillPeriod. A USB period of 1 has no item and gives
      // recordItem 0; if the popup was not hit, 0 comes back, turns into period 1 again and sends
      // nothing.
      const int item = ItemToSave(kAutoScanPeriodID, period, usb ? info.autoScanPeriod - 1 : info.autoScanPeriod);
      const int newPeriod = usb ? item + 1 : item;
      if (newPeriod != info.autoScanPeriod) {
        info.autoScanPeriod = newPeriod;
        KVMSetAutoScanPeriod(&info, newPeriod);
      }
    }
    ControlRef trigger = FindControl(kUniversalHotKeyID);
    if (info.hasUniversalHotKey && WasFilled(kUniversalHotKeyID) && trigger != nullptr) {
      const int item = ItemToSave(kUniversalHotKeyID, trigger, TriggerKeyItem(info.universalHotKey));
      // Item 0 means that the switch's key is not in HotKeyList and the user chose no other, so
      // the switch keeps it.
      if (item >= 1 && item <= TriggerKeyCount()) {
        const int32_t code = HotKeyList[item - 1].keyCode;
        if (code != info.universalHotKey) KVMSetUniversalHotKey(&info, static_cast<unsigned long>(code));
      }
    }
  }
  ExitLock();
  return saved;
}

// Returns true for the commands handled here and false for others, which are left to the caller.
bool MainWindow::HandleCommand(const HICommandExtended& command) {
  switch (command.commandID) {
    case kHICommandOK:
      // Hot keys that could not be saved are in force until the program quits: the dialog
      // stays open and says so, the edits kept for another OK or for Cancel.
      if (!SaveSettings()) {
        if (ControlRef notSaved = FindControl(kHotKeysNotSavedID)) ShowControl(notSaved);
        return true;
      }
      CloseDialog();
      Hide();
      return true;
    case kHICommandCancel:
      CloseDialog();
      Hide();
      return true;
    default:
      return false;
  }
}

bool MainWindow::CloseDialog() {
  for (HOT_KEY_CONFIG& config : HotConfig) {
    if (config.keyHandler != nullptr) {
      // Each opening installs new handlers and overwrites keyHandler, so one left in place could
      // no longer be removed and would handle the keys a second time. Setting it to null lets a
      // repeated close pass over it.
      RemoveEventHandler(config.keyHandler);
      config.keyHandler = nullptr;
    }
  }
  // Makes the next Create(true) count as an opening, which fills the controls and installs the
  // handlers again.
  isOpen = false;
  return true;
}

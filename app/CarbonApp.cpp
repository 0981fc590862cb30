/*
 * Turns menu commands, hot keys and login session changes into calls on the one global KVMSwitch
 * record. Port commands and hot keys meet in SelectPort, which holds the record's lock around the
 * change. UpdateDockMenu touches just the menu that SetOurDockMenu installed, and fills it from
 * the record after RefreshSwitchRecord has read the switch again. OpenSettingsDialog sends the
 * application the same command that HandleCommand answers by showing the window.
 */
#include "app/CarbonApp.h"

#include "app/KVMSwitch.h"
#include "carbon/Carbon.h"
#include "corefoundation/CoreFoundation.h"
#include "hid/HIDDiscovery.h"
#include "kvm/KVMCommands.h"
#include "ui/MainWindow.h"

namespace {

// Menu items count from 1, so the 0-based ports 0 to 3 take items 3 to 6.
constexpr MenuItemIndex kFirstPortItem = 3;
constexpr MenuItemIndex kAutoScanItem = 8;
constexpr MenuItemAttributes kHiddenAndDisabled = kMenuItemAttrHidden | kMenuItemAttrDisabled;

void EnterLock() { MPEnterCriticalRegion(KVMSwitch.lock, kDurationForever); }
void ExitLock() { MPExitCriticalRegion(KVMSwitch.lock); }

// The port is 0-based; both callers limit it to 0 to 3 before they get here.
void SelectPort(int port) {
  EnterLock();
  KVMSetPortNumber(&KVMSwitch.info, port);
  ExitLock();
}

void BringToFront() {
  ProcessSerialNumber current, front;
  if (GetCurrentProcess(&current) != noErr || GetFrontProcess(&front) != noErr) return;
  // A process serial number is equal only when both halves are, so both are compared.
  if (current.highLongOfPSN != front.highLongOfPSN || current.lowLongOfPSN != front.lowLongOfPSN) {
    SetFrontProcess(&current);
  }
}

}  // namespace

CarbonApp::CarbonApp() : TApplication(CFSTR("MenuBar"), CFSTR("main")) { MainWindow::Create(false); }

bool CarbonApp::HandleCommand(const HICommandExtended& command) {
  switch (command.commandID) {
    case 'SPC1':
    case 'SPC2':
    case 'SPC3':
    case 'SPC4':
      // The codes differ only in their last character, which is the lowest byte: 'SPC3' - 'SPC1'
      // is 2, the third port.
      SelectPort(static_cast<int>(command.commandID - 'SPC1'));
      return true;
    case 'Auto':
      EnterLock();
      // The request is worked out from the old value, so it must come before the flip. In the
      // other order a record of 0 would already read 1, and the switch would be asked to turn
      // auto-scan off.
      KVMSetAutoScan(&KVMSwitch.info, KVMSwitch.info.autoScanOn == 0);
      KVMSwitch.info.autoScanOn = KVMSwitch.info.autoScanOn == 1 ? 0 : 1;
      ExitLock();
      return true;
    case kHICommandPreferences:
      BringToFront();
      MainWindow::Create(true);
      return true;
    default:
      return false;
  }
}

bool CarbonApp::UpdateDockMenu(MenuRef& menu) {
  // Tested before the refresh, so that opening another menu costs no read of the switch.
  if (menu != GetApplicationDockTileMenu()) return true;
  RefreshSwitchRecord();
  const _KVM_INFO& info = KVMSwitch.info;
  for (int port = 0; port < 4; ++port) {
    const MenuItemIndex item = static_cast<MenuItemIndex>(kFirstPortItem + port);
    // The current port is shown with its check mark, and can be chosen again.
    const bool current = port < info.portCount && port == info.currentPort;
    // Bit n of onlinePorts stands for port n: with 0b0101, port 2 gives 1 and port 1 gives 0. The
    // port count is tested first, so on a 2-port switch items 5 and 6 stay hidden whatever the
    // bits say.
    const bool available = port < info.portCount && (current || ((info.onlinePorts >> port) & 1) != 0);
    SetItemMark(menu, item, current ? checkMark : noMark);
    if (available) {
      ChangeMenuItemAttributes(menu, item, 0, kHiddenAndDisabled);
    } else {
      ChangeMenuItemAttributes(menu, item, kHiddenAndDisabled, 0);
    }
  }
  ChangeMenuItemAttributes(menu, kAutoScanItem, 0, kHiddenAndDisabled);
  CFStringRef key = info.autoScanOn != 0 ? CFSTR("Stop Auto-Scan") : CFSTR("Start Auto-Scan");
  // The key is also passed as the fallback value, so a missing translation shows the English text.
  if (CFStringRef text = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr)) {
    SetMenuItemTextWithCFString(menu, kAutoScanItem, text);
    CFRelease(text);
  }
  return true;
}

bool CarbonApp::OpenSettingsDialog() {
  EventRef event = nullptr;
  if (CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, GetCurrentEventTime(), kEventAttributeUserEvent,
                  &event) != noErr) {
    return true;
  }
  HICommand command{};
  command.commandID = kHICommandPreferences;
  SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
  SendEventToEventTarget(event, GetApplicationEventTarget());
  ReleaseEvent(event);
  return true;
}

bool CarbonApp::HandleHotKey(EventHotKeyID& id) {
  // The id is unsigned, so one comparison bounds both ends: 0 wraps round to 4294967295 and is
  // refused like 5, while 1 to 4 pass.
  if (id.id - 1 > 3) return false;
  SelectPort(static_cast<int>(id.id - 1));
  return true;
}

bool CarbonApp::HandleUserLogin(unsigned long kind) {
  EnterLock();
  const uint8_t inactive = kind == kEventSystemUserSessionDeactivated ? 1 : 0;
  // A repeated notification of the same state changes nothing and starts no second matching.
  if (inactive != KVMSwitch.sessionInactive) {
    KVMSwitch.sessionInactive = inactive;
    if (!inactive && KVMSwitch.info.status == 1) {
      KVMSwitch.info.status = 0;
      // A copy: discovery rewrites the record's device while it matches.
      _DEVICE_ID device = KVMSwitch.info.device;
      HIDGetMatchingDevice(&KVMSwitch, &device);
    }
  }
  ExitLock();
  return true;
}

bool SetOurDockMenu() {
  IBNibRef nib = nullptr;
  if (CreateNibReference(CFSTR("USBMENUDOCK"), &nib) != noErr) return false;
  MenuRef menu = nullptr;
  OSStatus status = CreateMenuFromNib(nib, CFSTR("DockMenu"), &menu);
  // Disposed of before the status is tested, so the failing path releases it too.
  DisposeNibReference(nib);
  if (status != noErr) return false;
  // The Dock keeps its own reference.
  status = SetApplicationDockTileMenu(menu);
  ReleaseMenu(menu);
  return status == noErr;
}

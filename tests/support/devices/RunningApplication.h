// The program as start-up leaves it before discovery: the bundle's resources, a fresh
// working directory, the switch record with its lock, the application object with the
// settings dialog, the Dock tile menu and the hot keys loaded from their file.
#pragma once

#include <memory>

#include "HeldSwitch.h"
#include "WorkingDirectory.h"
#include "app/CarbonApp.h"
#include "app/HotKeys.h"
#include "carbon/Carbon.h"
#include "corefoundation/CoreFoundation.h"

class RunningApplication {
 public:
  explicit RunningApplication(const char* bundle = ORRENDEL_BUNDLE_DIR) {
    platform::bundle::SetMainBundle(bundle);
    app = std::make_unique<CarbonApp>();
    StartSwitchRecord();
    SetOurDockMenu();
    GetHotKeyConfiguration(KVMSwitch.hotKeys);
  }

  TemporaryWorkingDirectory cwd;
  std::unique_ptr<CarbonApp> app;
};

// A command event ('cmds', 1) with the command ID, sent to the target: its status.
inline OSStatus SendCommand(UInt32 commandID, EventTargetRef target = GetApplicationEventTarget()) {
  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeUserEvent, &event);
  HICommandExtended command{};
  command.commandID = commandID;
  SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
  const OSStatus status = SendEventToEventTarget(event, target);
  ReleaseEvent(event);
  return status;
}

// A hot-key-pressed event ('keyb', 5) with the ID, sent to the application: its status.
inline OSStatus SendHotKey(EventHotKeyID id) {
  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassKeyboard, kEventHotKeyPressed, 0, kEventAttributeNone, &event);
  SetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, sizeof id, &id);
  const OSStatus status = SendEventToEventTarget(event, GetApplicationEventTarget());
  ReleaseEvent(event);
  return status;
}

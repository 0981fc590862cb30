// The base of the application object: its handler on the application target for the
// events of kEvents, its menu bar from a nib, the event loop, and the routing of each event
// to an operation. The operations here answer every event as not handled; a subclass
// overrides those it needs.
#pragma once

#include "TEventHandler.h"
#include "carbon/Carbon.h"

class TApplication : public TEventHandler {
 public:
  // Calls Init; its status is dropped.
  TApplication(CFStringRef menuBarName, CFStringRef nibName);
  ~TApplication() override;

  // Registers kEvents, then opens the nib and installs its menu bar; stops at the first
  // failure and returns its status.
  OSStatus Init(CFStringRef menuBarName, CFStringRef nibName);

  OSStatus HandleEvent(EventHandlerCallRef callRef, TCarbonEvent& event) override;
  EventTargetRef GetEventTarget() override;

  // Returns when the application event loop has been quit.
  virtual void Run();
  virtual void Activated();
  virtual void Deactivated();
  // Each returns true when it handled the event.
  virtual bool UpdateCommandStatus(const HICommandExtended& command);
  virtual bool HandleCommand(const HICommandExtended& command);
  virtual bool UpdateDockMenu(MenuRef& menu);
  virtual bool OpenSettingsDialog();
  virtual bool HandleHotKey(EventHotKeyID& id);
  // kind is kEventSystemUserSessionActivated or kEventSystemUserSessionDeactivated.
  virtual bool HandleUserLogin(unsigned long kind);

  // Commands, menu populates, the application being shown, hot keys and the login session
  // switched in and out. The router also takes ('cmds', 2) for a subclass that registers it.
  static const EventTypeSpec kEvents[6];
};

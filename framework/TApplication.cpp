/*
 * Turns Carbon events on the application target into calls of virtual operations that a subclass
 * can override. Construction registers the event types and then puts up the menu bar from the nib;
 * Run then hands control to the platform's loop, and registered events arrive at HandleEvent. That
 * method picks an operation by event class and kind, reads the parameter it needs, and turns its
 * bool answer into a status.
 */
#include "TApplication.h"

#include <iterator>

#include "TNib.h"

const EventTypeSpec TApplication::kEvents[6] = {
    {kEventClassCommand, kEventCommandProcess},
    {kEventClassMenu, kEventMenuPopulate},
    {kEventClassApplication, kEventAppShown},
    {kEventClassKeyboard, kEventHotKeyPressed},
    {kEventClassSystem, kEventSystemUserSessionActivated},
    {kEventClassSystem, kEventSystemUserSessionDeactivated},
};

// Virtual calls made under Init stop at this class, so the handler goes on the target that
// GetEventTarget returns here, even when a subclass overrides it.
TApplication::TApplication(CFStringRef menuBarName, CFStringRef nibName) { Init(menuBarName, nibName); }

TApplication::~TApplication() = default;

OSStatus TApplication::Init(CFStringRef menuBarName, CFStringRef nibName) {
  // Installs the handler as well, through GetEventHandler; it stays installed when a nib step
  // below fails.
  OSStatus status = RegisterForEvents(std::size(kEvents), kEvents);
  if (status != noErr) return status;
  TNib nib;
  status = nib.Init(nibName);
  if (status != noErr) return status;
  return nib.SetMenuBar(menuBarName);
}

// Never calls the next handler itself: an event left unhandled goes on to the platform.
OSStatus TApplication::HandleEvent(EventHandlerCallRef, TCarbonEvent& event) {
  UInt32 eventClass = GetEventClass(event.eventRef);
  UInt32 kind = GetEventKind(event.eventRef);
  bool handled = false;
  switch (eventClass) {
    case kEventClassCommand:
      handled = RouteCommand(*this, kind, event);
      break;
    case kEventClassMenu:
      if (kind == kEventMenuPopulate) {
        MenuRef menu;
        // A menu that cannot be read leaves handled false, so the read error itself is not
        // reported.
        if (event.GetParameter(kEventParamDirectObject, &menu) == noErr) handled = UpdateDockMenu(menu);
      }
      break;
    case kEventClassApplication:
      if (kind == kEventAppShown) handled = OpenSettingsDialog();
      break;
    case kEventClassKeyboard:
      if (kind == kEventHotKeyPressed) {
        EventHotKeyID id;
        // TCarbonEvent has no typed getter for EventHotKeyID, so the type code and size are
        // spelled out.
        if (GetEventParameter(event.eventRef, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr,
                              &id) == noErr) {
          handled = HandleHotKey(id);
        }
      }
      break;
    case kEventClassSystem:
      if (kind == kEventSystemUserSessionActivated || kind == kEventSystemUserSessionDeactivated) {
        handled = HandleUserLogin(kind);
      }
      break;
  }
  return handled ? noErr : OSStatus{eventNotHandledErr};
}

EventTargetRef TApplication::GetEventTarget() { return GetApplicationEventTarget(); }

void TApplication::Run() { RunApplicationEventLoop(); }

void TApplication::Activated() {}

void TApplication::Deactivated() {}

bool TApplication::UpdateCommandStatus(const HICommandExtended&) { return false; }

bool TApplication::HandleCommand(const HICommandExtended&) { return false; }

bool TApplication::UpdateDockMenu(MenuRef&) { return false; }

bool TApplication::OpenSettingsDialog() { return false; }

bool TApplication::HandleHotKey(EventHotKeyID&) { return false; }

bool TApplication::HandleUserLogin(unsigned long) { return false; }

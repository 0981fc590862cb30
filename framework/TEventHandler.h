// The base of every object that receives Carbon events: one handler on the object's event
// target, installed when first needed, sends each event it gets to the object's HandleEvent.
#pragma once

#include "TCarbonEvent.h"
#include "carbon/Events.h"

class TEventHandler {
 public:
  TEventHandler();
  // Removes the object's handler, so that it never calls an object that is gone.
  virtual ~TEventHandler();

  TEventHandler(const TEventHandler&) = delete;
  TEventHandler& operator=(const TEventHandler&) = delete;

  // noErr when the object handled the event; eventNotHandledErr passes it on.
  virtual OSStatus HandleEvent(EventHandlerCallRef callRef, TCarbonEvent& event) = 0;
  // Where the handler goes. Installing asks for it, so it must not happen from this class's
  // own constructor, while the object is not yet what it will be.
  virtual EventTargetRef GetEventTarget() = 0;

  // The one dispatch procedure that every object's handler runs, made on first use.
  static EventHandlerUPP GetEventHandlerProc();
  static OSStatus EventHandler(EventHandlerCallRef callRef, EventRef event, void* userData);

  // The object's handler, installed first when there is none; null when it cannot be installed.
  EventHandlerRef GetEventHandler();
  // Only the event types registered here reach HandleEvent.
  OSStatus RegisterForEvents(unsigned long count, const EventTypeSpec* list);
  OSStatus UnregisterForEvents(unsigned long count, const EventTypeSpec* list);

 protected:
  // For a handler whose target the platform has disposed, and its handlers with it: there is
  // nothing left to remove.
  void ForgetEventHandler();

 private:
  EventHandlerRef handlerRef;
  static EventHandlerUPP sHandlerProc;
};

// A command event to the receiver's operation for it: kEventCommandProcess to HandleCommand,
// kEventCommandUpdateStatus to UpdateCommandStatus. False, not handled, for any other kind or
// a command that cannot be read.
template <class Receiver>
bool RouteCommand(Receiver& receiver, UInt32 kind, TCarbonEvent& event) {
  if (kind != kEventCommandProcess && kind != kEventCommandUpdateStatus) return false;
  HICommandExtended command;
  if (event.GetParameter(kEventParamDirectObject, &command) != noErr) return false;
  return kind == kEventCommandProcess ? receiver.HandleCommand(command) : receiver.UpdateCommandStatus(command);
}

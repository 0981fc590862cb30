/*
 * Connects platform callbacks to C++ objects: one static procedure, shared by all handlers, finds
 * its object through the user data pointer and calls HandleEvent on it. Registering event types
 * installs the object's handler on demand, and the destructor removes it.
 */
#include "TEventHandler.h"

EventHandlerUPP TEventHandler::sHandlerProc = nullptr;

TEventHandler::TEventHandler() : handlerRef(nullptr) {}

TEventHandler::~TEventHandler() {
  if (handlerRef != nullptr) RemoveEventHandler(handlerRef);
}

EventHandlerUPP TEventHandler::GetEventHandlerProc() {
  if (sHandlerProc == nullptr) sHandlerProc = NewEventHandlerUPP(EventHandler);
  return sHandlerProc;
}

// The wrapper gives its reference back however HandleEvent ends, an exception included.
OSStatus TEventHandler::EventHandler(EventHandlerCallRef callRef, EventRef event, void* userData) {
  TCarbonEvent wrapped(event);
  return static_cast<TEventHandler*>(userData)->HandleEvent(callRef, wrapped);
}

// A failed installation leaves no handler; the caller's next platform call reports it.
EventHandlerRef TEventHandler::GetEventHandler() {
  if (handlerRef == nullptr) {
    EventHandlerRef installed = nullptr;
    // Installed with an empty type list, since RegisterForEvents adds the types afterwards; this
    // comes back as userData in EventHandler.
    if (InstallEventHandler(GetEventTarget(), GetEventHandlerProc(), 0, nullptr, this, &installed) == noErr) {
      handlerRef = installed;
    }
  }
  return handlerRef;
}

OSStatus TEventHandler::RegisterForEvents(unsigned long count, const EventTypeSpec* list) {
  return AddEventTypesToHandler(GetEventHandler(), count, list);
}

OSStatus TEventHandler::UnregisterForEvents(unsigned long count, const EventTypeSpec* list) {
  return RemoveEventTypesFromHandler(GetEventHandler(), count, list);
}

// With the field null the destructor skips the removal, and a later GetEventHandler would install
// a new handler.
void TEventHandler::ForgetEventHandler() { handlerRef = nullptr; }

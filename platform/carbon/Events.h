// Carbon events: event objects and their parameters, event targets with their stacks of
// handlers, synchronous sending and the event queue.
#pragma once

#include <functional>

#include "carbon/HIToolboxTypes.h"

typedef const struct __CFAllocator* CFAllocatorRef;

typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventQueueRef* EventQueueRef;

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;

struct EventTypeSpec {
  UInt32 eventClass;
  UInt32 eventKind;
};

typedef OSType EventParamName;
typedef OSType EventParamType;
typedef double EventTime;  // seconds
typedef EventTime EventTimeout;
typedef EventTime EventTimerInterval;
typedef UInt32 EventAttributes;
typedef SInt16 EventPriority;

constexpr EventTime kEventDurationSecond = 1.0;
constexpr EventTime kEventDurationNoWait = 0.0;
constexpr EventTime kEventDurationForever = -1.0;

enum : EventAttributes {
  kEventAttributeNone = 0,
  kEventAttributeUserEvent = 1 << 0,
};

enum : EventPriority {
  kEventPriorityLow = 0,
  kEventPriorityStandard = 1,
  kEventPriorityHigh = 2,
};

enum : OSStatus {
  eventAlreadyPostedErr = -9860,
  eventTargetBusyErr = -9861,
  eventClassInvalidErr = -9862,
  eventClassIncorrectErr = -9864,
  eventHandlerAlreadyInstalledErr = -9866,
  eventInternalErr = -9868,
  eventKindIncorrectErr = -9869,
  eventParameterNotFoundErr = -9870,
  eventNotHandledErr = -9874,
  eventLoopTimedOutErr = -9875,
  eventLoopQuitErr = -9876,
  eventNotInQueueErr = -9877,
  eventHotKeyExistsErr = -9878,
  eventHotKeyInvalidErr = -9879,
};

// Parameter data is kept as the platform's descriptors are, with their status codes.
enum : OSStatus {
  errAECoercionFail = -1700,     // the parameter is not of the desired type
  errAEBufferTooSmall = -1741,  // the parameter does not fit the buffer given
};

enum : UInt32 {
  kEventClassMouse = 'mous',
  kEventClassKeyboard = 'keyb',
  kEventClassTextInput = 'text',
  kEventClassApplication = 'appl',
  kEventClassMenu = 'menu',
  kEventClassWindow = 'wind',
  kEventClassControl = 'cntl',
  kEventClassCommand = 'cmds',
  kEventClassSystem = 'macs',
};

enum : UInt32 {
  kEventRawKeyDown = 1,
  kEventRawKeyRepeat = 2,
  kEventRawKeyUp = 3,
  kEventHotKeyPressed = 5,
  kEventHotKeyReleased = 6,

  kEventCommandProcess = 1,
  kEventCommandUpdateStatus = 2,

  kEventMenuOpening = 4,
  kEventMenuClosed = 5,
  kEventMenuPopulate = 9,

  kEventAppActivated = 1,
  kEventAppDeactivated = 2,
  kEventAppQuit = 3,
  kEventAppHidden = 107,
  kEventAppShown = 108,

  kEventSystemUserSessionActivated = 10,
  kEventSystemUserSessionDeactivated = 11,

  kEventControlHit = 1,

  kEventWindowDrawContent = 2,
  kEventWindowActivated = 5,
  kEventWindowDeactivated = 6,
  kEventWindowBoundsChanged = 27,
  kEventWindowClose = 72,
  kEventWindowGetIdealSize = 80,
  kEventWindowGetMinimumSize = 81,
  kEventWindowGetMaximumSize = 82,
  kEventWindowDispose = 1005,
};

enum : EventParamName {
  kEventParamDirectObject = '----',
  kEventParamKeyCode = 'kcod',
  kEventParamKeyMacCharCodes = 'kchr',
  kEventParamKeyModifiers = 'kmod',
  kEventParamAttributes = 'attr',
  kEventParamDimensions = 'dims',
  kEventParamControlPart = 'cprt',
  kEventParamMenuRef = 'menu',
};

enum : EventParamType {
  typeWildCard = '****',
  typeBoolean = 'bool',
  typeChar = 'TEXT',
  typeUInt32 = 'magn',
  typeSInt32 = 'long',
  typeQDPoint = 'QDpt',
  typeHIPoint = 'hipt',
  typeQDRectangle = 'qdrt',
  typeHIRect = 'hirc',
  typeHISize = 'hisz',
  typeQDRgnHandle = 'rgnh',
  typeWindowRef = 'wind',
  typeControlRef = 'ctrl',
  typeMenuRef = 'menu',
  typeDragRef = 'drag',
  typeHICommand = 'hcmd',
  typeControlPartCode = 'cprt',
  typeEventHotKeyID = 'hkid',
};

// Keyboard modifier bits.
enum : UInt32 {
  cmdKey = 0x0100,
  shiftKey = 0x0200,
  alphaLock = 0x0400,
  optionKey = 0x0800,
  controlKey = 0x1000,
};

EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine);
void DisposeEventHandlerUPP(EventHandlerUPP userUPP);

// The new event has one reference; inWhen 0 stands for the current event time.
OSStatus CreateEvent(CFAllocatorRef inAllocator, UInt32 inClassID, UInt32 inKind, EventTime inWhen,
                     EventAttributes inAttributes, EventRef* outEvent);
EventRef RetainEvent(EventRef inEvent);
void ReleaseEvent(EventRef inEvent);
ItemCount GetEventRetainCount(EventRef inEvent);
UInt32 GetEventClass(EventRef inEvent);
UInt32 GetEventKind(EventRef inEvent);
EventTime GetEventTime(EventRef inEvent);
EventAttributes GetEventAttributes(EventRef inEvent);

OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType, ByteCount inSize,
                           const void* inDataPtr);
// A desired type other than typeWildCard must be the parameter's own; a buffer smaller than
// the parameter is refused (the actual type and size are still given). With no buffer only the
// actual type and size are read.
OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize, ByteCount* outActualSize,
                           void* outData);

// The application's target; its standard handler ends the application event loop on the
// command 'quit' ('cmds', 1) and leaves every other event unhandled.
EventTargetRef GetApplicationEventTarget();

// A target's handlers run newest first, each only for the event types registered on it; one
// that answers eventNotHandledErr passes the event to the next, after the last the target's
// standard handler has it, and what that leaves unhandled goes to the parent target.

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef);
OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef);
OSStatus AddEventTypesToHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes, const EventTypeSpec* inList);
OSStatus RemoveEventTypesFromHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes,
                                     const EventTypeSpec* inList);
// Runs the rest of the target's chain (the older handlers, then the standard handler) for
// the calling handler and returns its status; the calling handler's own answer then decides
// whether the event goes on to the parent.
OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent);

// Delivers the event to the target's handlers before it returns.
OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget);

EventQueueRef GetMainEventQueue();
EventQueueRef GetCurrentEventQueue();
// The queue holds a reference to the event until the loop has sent it; an event can be in
// the queue once (eventAlreadyPostedErr).
OSStatus PostEventToQueue(EventQueueRef inQueue, EventRef inEvent, EventPriority inPriority);
EventTime GetCurrentEventTime();

namespace platform::carbon {

// What a target does with an event that every installed handler passed on.
using StandardHandler = std::function<OSStatus(EventRef event)>;

// Event targets of the toolbox's objects. An event that the target's handlers and its
// standard handler leave unhandled goes on to the parent: control -> window -> application,
// menu -> application.
EventTargetRef NewEventTarget(EventTargetRef parent, StandardHandler standard = {});
void SetEventTargetParent(EventTargetRef target, EventTargetRef parent);
void SetStandardHandler(EventTargetRef target, StandardHandler standard);
// Removes the target's handlers and frees it.
void DisposeEventTarget(EventTargetRef target);

// The event target that a queued event goes to when the loop takes it; the application's
// when none is set.
OSStatus SetEventQueueTarget(EventRef event, EventTargetRef target);

// The event loop's step: takes the first event of the main queue (highest priority first,
// then in the order posted) and sends it to its target. False when the queue is empty.
bool DispatchQueuedEvent();

}  // namespace platform::carbon

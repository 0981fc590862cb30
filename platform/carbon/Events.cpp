/*
 * Keeps events, handlers and targets in three reference tables and delivers events along chains of
 * handlers. An event is created with one reference, given parameters, then either sent to a target
 * or posted to a priority queue that DispatchQueuedEvent empties one event at a time. A send runs
 * a target's handlers through RunChain, newest first, then its standard handler, and climbs to the
 * parent target while the answer is eventNotHandledErr. CallNextEventHandler enters the same chain
 * again from inside a handler.
 */
#include "carbon/Events.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string_view>
#include <vector>

#include "carbon/EventLoop.h"
#include "carbon/References.h"
#include "system/Clock.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"
#include "system/Wakeup.h"

using platform::carbon::References;

namespace {

constexpr std::string_view kEventObject = "EventRef";
constexpr std::string_view kHandlerObject = "EventHandlerRef";

struct Parameter {
  EventParamType type;
  std::vector<unsigned char> bytes;
};

struct Event {
  Event(UInt32 eventClass, UInt32 kind, EventTime when, EventAttributes attributes)
      : eventClass(eventClass), kind(kind), when(when), attributes(attributes) {}

  UInt32 eventClass;
  UInt32 kind;
  EventTime when;
  EventAttributes attributes;
  // Starts with the creator's reference; the queue and a running send each add one of their own.
  ItemCount retainCount = 1;
  std::map<EventParamName, Parameter> parameters;
  // Null means the application target. It is stored unchecked and not retained: if the target is
  // gone by the time of dispatch, the send fails and the event is dropped.
  EventTargetRef queueTarget = nullptr;
  // True from PostEventToQueue until dispatch, so an event is in the queue at most once.
  bool queued = false;
};

struct Handler {
  EventTargetRef target;
  EventHandlerUPP proc;
  void* userData;
  std::vector<EventTypeSpec> types;

  // Class and kind must match in the same entry; a handler with an empty list accepts nothing.
  bool Accepts(UInt32 eventClass, UInt32 kind) const {
    return std::any_of(types.begin(), types.end(),
                       [&](const EventTypeSpec& type) { return type.eventClass == eventClass && type.eventKind == kind; });
  }
};

struct Target {
  EventTargetRef parent;
  platform::carbon::StandardHandler standard;
  std::vector<EventHandlerRef> handlers;  // in the order installed
};

References<EventRef, Event>& Events() {
  static References<EventRef, Event> events;
  return events;
}

References<EventHandlerRef, Handler>& Handlers() {
  static References<EventHandlerRef, Handler> handlers;
  return handlers;
}

References<EventTargetRef, Target>& Targets() {
  static References<EventTargetRef, Target> targets;
  return targets;
}

// The live event behind a reference; a dead one counts as a misuse.
Event* LiveEvent(EventRef ref) {
  if (ref == nullptr || !platform::live::Use(kEventObject, ref)) return nullptr;
  return Events().Find(ref);
}

// The installed handler behind a reference; a removed or foreign one counts as a misuse.
Handler* LiveHandler(EventHandlerRef ref) {
  if (ref == nullptr || !platform::live::Use(kHandlerObject, ref)) return nullptr;
  return Handlers().Find(ref);
}

// Taking the reference off its target's handler list is left to the caller.
void DisposeHandler(EventHandlerRef ref) {
  Handlers().Remove(ref);
  platform::live::Released(kHandlerObject, ref);
}

// A field of a live event; zero for a dead or null one.
template <class Value>
Value Read(EventRef ref, Value Event::*field) {
  Event* event = LiveEvent(ref);
  return event ? event->*field : Value{};
}

// One reference held for the length of a scope, given back however the scope is left.
struct HeldEvent {
  // Takes over a reference that is already counted; it does not retain the event itself.
  EventRef event;
  ~HeldEvent() { ReleaseEvent(event); }
};

// One delivery of an event to one target: the handlers as they were when it began, newest first.
struct Delivery {
  EventTargetRef target;
  // Shared, so that the target's record outlives its removal from the table while handlers still
  // run.
  std::shared_ptr<Target> state;
  UInt32 eventClass;
  UInt32 kind;
  std::vector<EventHandlerRef> handlers;
};

}  // namespace

// Lives on RunChain's stack for one handler call, so a handler must not keep it after returning.
// next is the index after the running handler: with handlers {C, B, A}, the call made to C holds
// 1, and CallNextEventHandler goes on with B.
struct OpaqueEventHandlerCallRef {
  const Delivery& delivery;
  size_t next;
  bool passedOn = false;
};

namespace {

// Runs the delivery's handlers from `from` on, then the standard handler. A handler removed
// meanwhile, or no longer registered for the event's type, is skipped.
OSStatus RunChain(const Delivery& delivery, size_t from, EventRef event) {
  for (size_t index = from; index < delivery.handlers.size(); ++index) {
    // Sharing keeps the handler's record alive while its callback runs, even if the callback
    // removes it.
    auto handler = Handlers().Share(delivery.handlers[index]);
    if (!handler || !handler->Accepts(delivery.eventClass, delivery.kind)) continue;
    OpaqueEventHandlerCallRef call{delivery, index + 1};
    OSStatus status = handler->proc(&call, event, handler->userData);
    // A handler that called CallNextEventHandler has already run the rest of the chain, so its
    // answer is final even when it is eventNotHandledErr; going on here would run the later
    // handlers twice.
    if (call.passedOn || status != eventNotHandledErr) return status;
  }
  // A handler may have disposed the target. The shared state would still hold the standard
  // handler, so the table is asked whether it may run.
  bool targetAlive = Targets().Find(delivery.target) != nullptr;
  if (targetAlive && delivery.state->standard) return delivery.state->standard(event);
  return eventNotHandledErr;
}

// Ends the event loop for a process command whose ID is kHICommandQuit. A direct object that is
// missing or of another type leaves the event unhandled.
OSStatus ApplicationStandardHandler(EventRef event) {
  HICommand command{};
  if (GetEventClass(event) == kEventClassCommand && GetEventKind(event) == kEventCommandProcess &&
      GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) ==
          noErr &&
      command.commandID == kHICommandQuit) {
    QuitApplicationEventLoop();
    return noErr;
  }
  return eventNotHandledErr;
}

struct Queued {
  EventRef event;
  EventPriority priority;
};

// Ordered from highest to lowest priority, oldest first among equals. Each entry owns one
// reference to its event.
std::deque<Queued>& MainQueue() {
  static std::deque<Queued> queue;
  return queue;
}

}  // namespace

// An empty type: mainQueue only lends its address as the queue's identity, and the entries are in
// MainQueue.
struct OpaqueEventQueueRef {};

namespace {
OpaqueEventQueueRef mainQueue;
}

EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine) { return userRoutine; }

void DisposeEventHandlerUPP(EventHandlerUPP) {}

OSStatus CreateEvent(CFAllocatorRef, UInt32 inClassID, UInt32 inKind, EventTime inWhen, EventAttributes inAttributes,
                     EventRef* outEvent) {
  if (outEvent == nullptr) return paramErr;
  if (auto status = platform::faults::Check("CreateEvent")) return *status;
  // A time of 0 stands for the current time.
  EventTime when = inWhen == 0 ? GetCurrentEventTime() : inWhen;
  *outEvent = Events().Add(Event(inClassID, inKind, when, inAttributes));
  platform::live::Created(kEventObject, *outEvent);
  return noErr;
}

EventRef RetainEvent(EventRef inEvent) {
  // A dead reference is handed back unchanged, so the return value does not tell whether anything
  // was retained.
  if (Event* event = LiveEvent(inEvent)) ++event->retainCount;
  return inEvent;
}

void ReleaseEvent(EventRef inEvent) {
  Event* event = LiveEvent(inEvent);
  // Only the release that brings the count to 0 goes on to remove the event and its parameters.
  if (event == nullptr || --event->retainCount > 0) return;
  platform::live::Released(kEventObject, inEvent);
  Events().Remove(inEvent);
}

ItemCount GetEventRetainCount(EventRef inEvent) { return Read(inEvent, &Event::retainCount); }

UInt32 GetEventClass(EventRef inEvent) { return Read(inEvent, &Event::eventClass); }

UInt32 GetEventKind(EventRef inEvent) { return Read(inEvent, &Event::kind); }

EventTime GetEventTime(EventRef inEvent) { return Read(inEvent, &Event::when); }

EventAttributes GetEventAttributes(EventRef inEvent) { return Read(inEvent, &Event::attributes); }

OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType, ByteCount inSize,
                           const void* inDataPtr) {
  Event* event = LiveEvent(inEvent);
  if (event == nullptr || (inSize > 0 && inDataPtr == nullptr)) return paramErr;
  if (auto status = platform::faults::Check("SetEventParameter", inEvent)) return *status;
  auto data = static_cast<const unsigned char*>(inDataPtr);
  // The bytes are copied, so the caller may reuse its buffer at once. A parameter of the same name
  // is replaced, type included.
  event->parameters[inName] = Parameter{inType, std::vector<unsigned char>(data, data + inSize)};
  return noErr;
}

OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize, ByteCount* outActualSize,
                           void* outData) {
  Event* event = LiveEvent(inEvent);
  if (event == nullptr) return paramErr;
  if (auto status = platform::faults::Check("GetEventParameter", inEvent)) return *status;
  auto found = event->parameters.find(inName);
  if (found == event->parameters.end()) return eventParameterNotFoundErr;
  const Parameter& parameter = found->second;
  // Values are not converted: the type asked for must be the stored one or typeWildCard.
  if (inDesiredType != typeWildCard && inDesiredType != parameter.type) return errAECoercionFail;
  if (outActualType != nullptr) *outActualType = parameter.type;
  // Type and size are reported before the buffer is looked at, so a caller can ask for them with a
  // null outData. A 12-byte parameter read into an 8-byte buffer reports 12, copies nothing and
  // returns errAEBufferTooSmall.
  if (outActualSize != nullptr) *outActualSize = parameter.bytes.size();
  if (outData == nullptr) return noErr;
  if (inBufferSize < parameter.bytes.size()) return errAEBufferTooSmall;
  if (!parameter.bytes.empty()) std::memcpy(outData, parameter.bytes.data(), parameter.bytes.size());
  return noErr;
}

EventTargetRef GetApplicationEventTarget() {
  // Made on the first call. It starts without a parent, so a climb that reaches it ends there.
  static const EventTargetRef application = platform::carbon::NewEventTarget(nullptr, ApplicationStandardHandler);
  return application;
}

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef) {
  Target* target = Targets().Find(inTarget);
  if (target == nullptr || inHandler == nullptr || (inNumTypes > 0 && inList == nullptr)) return paramErr;
  if (auto status = platform::faults::Check("InstallEventHandler", inTarget)) return *status;
  // The handler starts with no types; AddEventTypesToHandler fills them in, which also drops
  // repeats within inList.
  EventHandlerRef ref = Handlers().Add(Handler{inTarget, inHandler, inUserData, {}});
  platform::live::Created(kHandlerObject, ref);
  target->handlers.push_back(ref);
  AddEventTypesToHandler(ref, inNumTypes, inList);
  if (outRef != nullptr) *outRef = ref;
  return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef) {
  Handler* handler = LiveHandler(inHandlerRef);
  if (handler == nullptr) return paramErr;
  if (auto status = platform::faults::Check("RemoveEventHandler", inHandlerRef)) return *status;
  // DisposeEventTarget disposes a target's handlers along with it, so the target of a live handler
  // is still in the table.
  auto& stack = Targets().Find(handler->target)->handlers;
  // A delivery under way has its own copy of this list; it passes over the handler because
  // RunChain no longer finds it in the table.
  stack.erase(std::remove(stack.begin(), stack.end(), inHandlerRef), stack.end());
  DisposeHandler(inHandlerRef);
  return noErr;
}

OSStatus AddEventTypesToHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes, const EventTypeSpec* inList) {
  Handler* handler = LiveHandler(inHandlerRef);
  if (handler == nullptr || (inNumTypes > 0 && inList == nullptr)) return paramErr;
  if (auto status = platform::faults::Check("AddEventTypesToHandler", inHandlerRef)) return *status;
  for (ItemCount i = 0; i < inNumTypes; ++i) {
    // Keeps the list free of duplicates, within inList as well as against the types already there.
    if (!handler->Accepts(inList[i].eventClass, inList[i].eventKind)) handler->types.push_back(inList[i]);
  }
  return noErr;
}

OSStatus RemoveEventTypesFromHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes, const EventTypeSpec* inList) {
  Handler* handler = LiveHandler(inHandlerRef);
  if (handler == nullptr || (inNumTypes > 0 && inList == nullptr)) return paramErr;
  if (auto status = platform::faults::Check("RemoveEventTypesFromHandler", inHandlerRef)) return *status;
  // Types the handler does not have are ignored. A handler left with none stays installed and can
  // be given types again.
  for (ItemCount i = 0; i < inNumTypes; ++i) {
    auto& types = handler->types;
    types.erase(std::remove_if(types.begin(), types.end(),
                               [&](const EventTypeSpec& type) {
                                 return type.eventClass == inList[i].eventClass && type.eventKind == inList[i].eventKind;
                               }),
                types.end());
  }
  return noErr;
}

OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent) {
  if (inCallRef == nullptr || LiveEvent(inEvent) == nullptr) return paramErr;
  // Set before the chain goes on, so that RunChain takes the calling handler's status as final.
  // next does not move, so a second call from the same handler would run the rest of the chain
  // again.
  inCallRef->passedOn = true;
  return RunChain(inCallRef->delivery, inCallRef->next, inEvent);
}

OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget) {
  Event* event = LiveEvent(inEvent);
  if (event == nullptr || Targets().Find(inTarget) == nullptr) return paramErr;
  if (auto status = platform::faults::Check("SendEventToEventTarget", inTarget)) return *status;
  // Keeps the event alive through the whole climb, even if a handler releases the caller's
  // reference.
  HeldEvent held{RetainEvent(inEvent)};
  UInt32 eventClass = event->eventClass;
  UInt32 kind = event->kind;
  EventTargetRef ref = inTarget;
  while (auto state = Targets().Share(ref)) {
    // The handlers are copied in reverse: installed as A, B, C, they run as C, B, A. One installed
    // on this target during the delivery waits for the next event.
    Delivery delivery{ref, state, eventClass, kind, {state->handlers.rbegin(), state->handlers.rend()}};
    OSStatus status = RunChain(delivery, 0, inEvent);
    // Any other status ends the climb, errors included.
    if (status != eventNotHandledErr) return status;
    ref = state->parent;  // read now: a handler may have disposed or moved the target
  }
  return eventNotHandledErr;
}

EventQueueRef GetMainEventQueue() { return &mainQueue; }

EventQueueRef GetCurrentEventQueue() { return &mainQueue; }

OSStatus PostEventToQueue(EventQueueRef inQueue, EventRef inEvent, EventPriority inPriority) {
  Event* event = LiveEvent(inEvent);
  if (inQueue != &mainQueue || event == nullptr) return paramErr;
  if (event->queued) return eventAlreadyPostedErr;
  if (auto status = platform::faults::Check("PostEventToQueue", inEvent)) return *status;
  auto& queue = MainQueue();
  // Finds the first entry of lower priority: with 2, 1, 0 queued, a new 1 goes between the old 1
  // and the 0.
  auto after = std::find_if(queue.begin(), queue.end(), [&](const Queued& queued) { return queued.priority < inPriority; });
  // The queue takes its own reference, so the caller may release the event right after posting.
  queue.insert(after, Queued{RetainEvent(inEvent), inPriority});
  event->queued = true;
  // Wakes a loop that is asleep, so the event does not wait for the next timer.
  platform::wakeup::Signal();
  return noErr;
}

EventTime GetCurrentEventTime() { return platform::clock::ToSeconds(platform::clock::Now()); }

namespace platform::carbon {

EventTargetRef NewEventTarget(EventTargetRef parent, StandardHandler standard) {
  return Targets().Add(Target{parent, std::move(standard), {}});
}

void SetEventTargetParent(EventTargetRef target, EventTargetRef parent) {
  if (Target* state = Targets().Find(target)) state->parent = parent;
}

void SetStandardHandler(EventTargetRef target, StandardHandler standard) {
  if (Target* state = Targets().Find(target)) state->standard = std::move(standard);
}

void DisposeEventTarget(EventTargetRef target) {
  Target* state = Targets().Find(target);
  if (state == nullptr) return;
  // DisposeHandler leaves state->handlers alone, so the list can be walked here and cleared
  // afterwards.
  for (EventHandlerRef handler : state->handlers) DisposeHandler(handler);
  state->handlers.clear();
  // Children lose their parent rather than keep a reference to nothing.
  Targets().ForEach([&](EventTargetRef, Target& child) {
    if (child.parent == target) child.parent = nullptr;
  });
  // Comes last, because state refers to the record being removed.
  Targets().Remove(target);
}

OSStatus SetEventQueueTarget(EventRef event, EventTargetRef target) {
  Event* state = LiveEvent(event);
  if (state == nullptr) return paramErr;
  state->queueTarget = target;
  return noErr;
}

// Returns true whenever an event was taken off the queue, handled or not, so the loop counts the
// pass as work.
bool DispatchQueuedEvent() {
  auto& queue = MainQueue();
  if (queue.empty()) return false;
  HeldEvent held{queue.front().event};  // the queue's reference
  queue.pop_front();
  if (Event* event = Events().Find(held.event)) {
    // Cleared before the send, so a handler can post the same event again.
    event->queued = false;
    SendEventToEventTarget(held.event, event->queueTarget ? event->queueTarget : GetApplicationEventTarget());
  }
  return true;
}

}  // namespace platform::carbon

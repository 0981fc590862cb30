/*
 * Checks events from creation to delivery: reference counts, typed parameters, the path through
 * handlers and targets, and the priority queue. In the delivery tests a Recorder installs Probe
 * handlers on targets and sends an event; each handler called adds its name to a shared log and
 * returns a preset answer, so the log's order shows the route taken. An event passes from the
 * newest handler to the oldest, then to the target's standard handler, then to the parent target,
 * until something answers other than eventNotHandledErr. The tests also read process-wide state,
 * namely live object counts, injected faults and the clock, so they rely on starting with these
 * clear.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "carbon/EventLoop.h"
#include "carbon/Events.h"
#include "system/Clock.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace carbon = platform::carbon;

namespace {

// The caller owns the one reference and must release it. The event carries no parameters, so the
// default is a command event without its HICommand record. If creation fails, the test is marked
// failed but null is still returned.
EventRef NewEvent(UInt32 eventClass = kEventClassCommand, UInt32 kind = kEventCommandProcess) {
  EventRef event = nullptr;
  EXPECT_EQ(CreateEvent(nullptr, eventClass, kind, 0, kEventAttributeNone, &event), noErr);
  return event;
}

TEST(Events, ReferenceCountingAndReleaseOfADeadEvent) {
  EventRef event = NewEvent();
  EXPECT_EQ(GetEventRetainCount(event), 1u);
  EXPECT_EQ(RetainEvent(event), event);
  EXPECT_EQ(GetEventRetainCount(event), 2u);
  ReleaseEvent(event);
  EXPECT_EQ(platform::live::Count("EventRef"), 1u);
  ReleaseEvent(event);
  EXPECT_EQ(platform::live::Count("EventRef"), 0u);
  EXPECT_EQ(platform::live::Misuses(), 0u);

  EventRef later = NewEvent();  // a new event never takes over the dead one's reference
  // Releasing a dead reference is counted as a misuse and does no harm to the event created after
  // it, whose count is checked below.
  ReleaseEvent(event);
  EXPECT_EQ(platform::live::Misuses(), 1u);
  // Reading from a dead event gives 0 and counts as a second misuse.
  EXPECT_EQ(GetEventClass(event), 0u);
  EXPECT_EQ(platform::live::Misuses(), 2u);
  EXPECT_EQ(GetEventRetainCount(later), 1u);
  ReleaseEvent(later);
}

TEST(Events, ClassKindTimeAndAttributes) {
  // Moves the clock off 0 so that an explicit time of 1.5, the current time of 3 and a plain 0 can
  // be told apart.
  platform::clock::Advance(3 * platform::clock::kPerSecond);
  EventRef stamped = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, 'test', 42, 1.5, kEventAttributeUserEvent, &stamped), noErr);
  EXPECT_EQ(GetEventClass(stamped), 'test');
  EXPECT_EQ(GetEventKind(stamped), 42u);
  EXPECT_EQ(GetEventTime(stamped), 1.5);
  EXPECT_EQ(GetEventAttributes(stamped), kEventAttributeUserEvent);
  EXPECT_EQ(GetCurrentEventTime(), 3.0);

  EventRef now = NewEvent();
  EXPECT_EQ(GetEventTime(now), 3.0) << "time 0 stands for the current event time";
  ReleaseEvent(stamped);
  ReleaseEvent(now);
}

TEST(Events, CreationFailures) {
  EXPECT_EQ(CreateEvent(nullptr, 'test', 1, 0, 0, nullptr), paramErr);
  // The fault is met by the next CreateEvent, which must leave the output null and no half-made
  // event alive.
  platform::faults::Inject("CreateEvent", memFullErr);
  EventRef event = nullptr;
  EXPECT_EQ(CreateEvent(nullptr, 'test', 1, 0, 0, &event), memFullErr);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(platform::live::Count("EventRef"), 0u);
}

TEST(EventParameters, TypeAndSizeChecks) {
  EventRef event = NewEvent();
  // Four different bytes, so a partial or misplaced copy would show in the comparison.
  const UInt32 value = 0x11223344;
  ASSERT_EQ(SetEventParameter(event, 'valu', typeUInt32, sizeof value, &value), noErr);

  struct Case {
    const char* what;
    EventParamName name;
    EventParamType desired;
    ByteCount bufferSize;
    OSStatus status;
    // Whether the value reaches the buffer; when false, the buffer must stay exactly as it was.
    bool copied;
  };
  const Case cases[] = {
      {"its own type", 'valu', typeUInt32, 4, noErr, true},
      {"any type", 'valu', typeWildCard, 4, noErr, true},
      {"a larger buffer", 'valu', typeUInt32, 8, noErr, true},
      {"another type", 'valu', typeSInt32, 4, errAECoercionFail, false},
      {"a buffer too small", 'valu', typeUInt32, 3, errAEBufferTooSmall, false},
      {"an unknown name", 'none', typeWildCard, 4, eventParameterNotFoundErr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char buffer[8];
    // The filler byte does not occur in the value 0x11223344, so any byte written can be seen.
    std::memset(buffer, 0xAB, sizeof buffer);
    EventParamType type = 0;
    ByteCount size = 0;
    EXPECT_EQ(GetEventParameter(event, c.name, c.desired, &type, c.bufferSize, &size, buffer), c.status);
    if (c.copied) {
      EXPECT_EQ(std::memcmp(buffer, &value, sizeof value), 0);
      // Byte 4 lies just past the value. With the 8-byte buffer it shows that only the parameter's
      // own size is written, not the size of the buffer.
      EXPECT_EQ(buffer[4], 0xAB);
    } else {
      for (unsigned char byte : buffer) EXPECT_EQ(byte, 0xAB);
    }
    // A buffer that is too small still gets the real type and size, so a caller can make room and
    // ask again. For the other two failures these outputs are left unchecked.
    if (c.status == noErr || c.status == errAEBufferTooSmall) {
      EXPECT_EQ(type, typeUInt32);
      EXPECT_EQ(size, sizeof value);
    }
  }
  ReleaseEvent(event);
}

TEST(EventParameters, TypeAndSizeWithoutBufferAndReplacement) {
  EventRef event = NewEvent();
  const UInt32 number = 7;
  const Boolean flag = true;
  SetEventParameter(event, kEventParamDirectObject, typeUInt32, sizeof number, &number);
  // Setting the same name again replaces type, size and data together: what is found below is one
  // Boolean byte, not the four bytes stored first.
  SetEventParameter(event, kEventParamDirectObject, typeBoolean, sizeof flag, &flag);

  EventParamType type = 0;
  ByteCount size = 0;
  // With no buffer the call is a question about type or size, so a buffer size of 0 is not
  // reported as too small. Each output may be left out by itself.
  EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeWildCard, &type, 0, nullptr, nullptr), noErr);
  EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeWildCard, nullptr, 0, &size, nullptr), noErr);
  EXPECT_EQ(type, typeBoolean);
  EXPECT_EQ(size, 1u);
  Boolean read = false;
  EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeBoolean, nullptr, sizeof read, nullptr, &read), noErr);
  EXPECT_TRUE(read);
  ReleaseEvent(event);
}

TEST(EventParameters, RefusedForNullEventsAndMissingData) {
  UInt32 value = 1;
  EXPECT_EQ(SetEventParameter(nullptr, 'valu', typeUInt32, sizeof value, &value), paramErr);
  EXPECT_EQ(GetEventParameter(nullptr, 'valu', typeUInt32, nullptr, sizeof value, nullptr, &value), paramErr);
  EventRef event = NewEvent();
  EXPECT_EQ(SetEventParameter(event, 'valu', typeUInt32, sizeof value, nullptr), paramErr);
  platform::faults::Inject("SetEventParameter", memFullErr);
  EXPECT_EQ(SetEventParameter(event, 'valu', typeUInt32, sizeof value, &value), memFullErr);
  // The failed call must not leave the parameter behind, not even without its data.
  EXPECT_EQ(GetEventParameter(event, 'valu', typeUInt32, nullptr, sizeof value, nullptr, &value),
            eventParameterNotFoundErr);
  ReleaseEvent(event);
}

// Handlers that write what they did into a log and answer as they are told.
struct Recorder;

// One installed handler's data, passed to Handle as the user data pointer. The back pointer to the
// recorder is how the static callback reaches the log.
struct Probe {
  Recorder* recorder;
  std::string name;
  // The default answer lets the event travel on to the next handler.
  OSStatus answer = eventNotHandledErr;
  // Gets the call reference as well, so that a test can run the rest of the chain from inside a
  // handler.
  std::function<void(EventHandlerCallRef, EventRef)> action;
  EventHandlerRef ref = nullptr;
};

struct Recorder {
  std::vector<std::string> log;
  // Held by pointer because installed handlers keep the address of their Probe. Stored by value,
  // the probes would move when the vector grows, even in the middle of a delivery.
  std::vector<std::unique_ptr<Probe>> probes;

  // The name is logged before the action runs, so whatever the action causes comes after it in the
  // log. The answer is read last, so an action may still change it.
  static OSStatus Handle(EventHandlerCallRef call, EventRef event, void* data) {
    auto probe = static_cast<Probe*>(data);
    probe->recorder->log.push_back(probe->name);
    if (probe->action) probe->action(call, event);
    return probe->answer;
  }

  // The returned reference stays good as long as the recorder lives. An empty list of types
  // installs a handler that receives nothing.
  Probe& Install(EventTargetRef target, const std::string& name, OSStatus answer = eventNotHandledErr,
                 std::vector<EventTypeSpec> types = {{kEventClassCommand, kEventCommandProcess}}) {
    Probe& probe = *probes.emplace_back(std::make_unique<Probe>());
    probe.recorder = this;
    probe.name = name;
    probe.answer = answer;
    EXPECT_EQ(InstallEventHandler(target, NewEventHandlerUPP(Handle), types.size(), types.data(), &probe, &probe.ref),
              noErr);
    return probe;
  }

  carbon::StandardHandler Standard(const std::string& name, OSStatus answer) {
    // The closure copies name and answer but keeps a plain pointer to the recorder, which must
    // therefore outlive any delivery to the target.
    return [this, name, answer](EventRef) {
      log.push_back(name);
      return answer;
    };
  }

  // The event lives just for this call: it is released whatever the status, also when the target
  // is refused.
  OSStatus Send(EventTargetRef target, UInt32 eventClass = kEventClassCommand, UInt32 kind = kEventCommandProcess) {
    EventRef event = NewEvent(eventClass, kind);
    OSStatus status = SendEventToEventTarget(event, target);
    ReleaseEvent(event);
    return status;
  }
};

class EventHandlers : public testing::Test {
 protected:
  Recorder recorder;
  // A shorthand for the recorder's own log. It must be declared after recorder, since members are
  // initialised in the order of declaration.
  std::vector<std::string>& log = recorder.log;
};

TEST_F(EventHandlers, NewestFirstThenStandardHandlerThenParents) {
  EventTargetRef window = carbon::NewEventTarget(nullptr, recorder.Standard("window standard", eventNotHandledErr));
  EventTargetRef control = carbon::NewEventTarget(window, recorder.Standard("control standard", eventNotHandledErr));
  recorder.Install(control, "control old");
  recorder.Install(control, "control new");
  recorder.Install(window, "window", noErr);
  recorder.Install(window, "window newest");

  EXPECT_EQ(recorder.Send(control), noErr);
  // The older window handler answers noErr, so "window standard" is missing from the log even
  // though every step before it was passed through.
  EXPECT_EQ(log, (std::vector<std::string>{"control new", "control old", "control standard", "window newest", "window"}));
}

TEST_F(EventHandlers, AHandledEventGoesNoFurther) {
  EventTargetRef parent = carbon::NewEventTarget(nullptr, recorder.Standard("parent standard", noErr));
  EventTargetRef target = carbon::NewEventTarget(parent, recorder.Standard("standard", noErr));
  recorder.Install(target, "old");
  // An error counts as an answer too: paramErr goes back to the sender unchanged, and the older
  // handler, the standard handler and the parent are skipped.
  recorder.Install(target, "new", paramErr);
  EXPECT_EQ(recorder.Send(target), paramErr) << "any answer but eventNotHandledErr ends the delivery";
  EXPECT_EQ(log, std::vector<std::string>{"new"});

  log.clear();
  // Without a standard handler or a parent, the delivery runs out and the sender gets
  // eventNotHandledErr.
  EventTargetRef orphan = carbon::NewEventTarget(nullptr);
  recorder.Install(orphan, "alone");
  EXPECT_EQ(recorder.Send(orphan), eventNotHandledErr);
  EXPECT_EQ(log, std::vector<std::string>{"alone"});
}

TEST_F(EventHandlers, AHandlerSeesOnlyItsEventTypes) {
  EventTargetRef target = carbon::NewEventTarget(nullptr);
  Probe& probe = recorder.Install(target, "commands", noErr);
  // Newer than the first handler and ready to answer noErr, so it would catch the events below if
  // an empty list of types meant every type.
  recorder.Install(target, "nothing", noErr, {});

  // The first event differs from the registered type by kind, the next by class; both have to
  // match.
  EXPECT_EQ(recorder.Send(target, kEventClassCommand, kEventCommandUpdateStatus), eventNotHandledErr);
  EXPECT_EQ(recorder.Send(target, kEventClassWindow, kEventCommandProcess), eventNotHandledErr);
  EXPECT_TRUE(log.empty());

  const EventTypeSpec status[] = {{kEventClassCommand, kEventCommandUpdateStatus}};
  EXPECT_EQ(AddEventTypesToHandler(probe.ref, 1, status), noErr);
  EXPECT_EQ(recorder.Send(target, kEventClassCommand, kEventCommandUpdateStatus), noErr);
  const EventTypeSpec process[] = {{kEventClassCommand, kEventCommandProcess}};
  // The handler now knows just the added type. Of the four events sent in this test, one was
  // delivered, hence the single log entry.
  EXPECT_EQ(RemoveEventTypesFromHandler(probe.ref, 1, process), noErr);
  EXPECT_EQ(recorder.Send(target), eventNotHandledErr);
  EXPECT_EQ(log, std::vector<std::string>{"commands"});
}

TEST_F(EventHandlers, CallNextRunsTheRestOfTheChainOnce) {
  EventTargetRef parent = carbon::NewEventTarget(nullptr);
  EventTargetRef target = carbon::NewEventTarget(parent, recorder.Standard("standard", noErr));
  recorder.Install(parent, "parent", noErr);
  recorder.Install(target, "older");
  Probe& newest = recorder.Install(target, "newest", noErr);
  // Starts at a value other than noErr, so the check below fails if the action never ran.
  OSStatus next = 1;
  newest.action = [&](EventHandlerCallRef call, EventRef event) {
    // Runs the rest of this target's chain, the older handler and the standard handler, and
    // returns the latter's noErr. The parent is not part of it.
    next = CallNextEventHandler(call, event);
    log.push_back("after next");
  };

  EXPECT_EQ(recorder.Send(target), noErr);
  EXPECT_EQ(next, noErr);
  EXPECT_EQ(log, (std::vector<std::string>{"newest", "older", "standard", "after next"}));

  // Passing the event on after calling the rest of the chain sends it to the parent only.
  log.clear();
  newest.answer = eventNotHandledErr;
  // This noErr comes from the parent; the answer of the inner call does not count once the handler
  // itself passes the event on.
  EXPECT_EQ(recorder.Send(target), noErr);
  EXPECT_EQ(log, (std::vector<std::string>{"newest", "older", "standard", "after next", "parent"}));

  EXPECT_EQ(CallNextEventHandler(nullptr, nullptr), paramErr);
}

TEST_F(EventHandlers, CallNextFromTheLastHandlerReachesOnlyTheStandardHandler) {
  EventTargetRef target = carbon::NewEventTarget(nullptr);
  Probe& only = recorder.Install(target, "only", noErr);
  OSStatus next = noErr;
  // No older handler, standard handler or parent exists, so the inner call finds nobody to answer.
  // The send still succeeds, because the sender gets the outer handler's own answer.
  only.action = [&](EventHandlerCallRef call, EventRef event) { next = CallNextEventHandler(call, event); };
  EXPECT_EQ(recorder.Send(target), noErr);
  EXPECT_EQ(next, eventNotHandledErr);
}

TEST_F(EventHandlers, RemovingHandlersWhileTheEventPassesThroughThem) {
  EventTargetRef target = carbon::NewEventTarget(nullptr, recorder.Standard("standard", eventNotHandledErr));
  Probe& oldest = recorder.Install(target, "oldest");
  Probe& older = recorder.Install(target, "older");
  Probe& newest = recorder.Install(target, "newest");
  // Removes the running handler and the one due next, then adds another, all while the chain is
  // being walked.
  newest.action = [&](EventHandlerCallRef, EventRef) {
    EXPECT_EQ(RemoveEventHandler(newest.ref), noErr);
    EXPECT_EQ(RemoveEventHandler(older.ref), noErr);
    recorder.Install(target, "installed meanwhile");
  };
  EXPECT_EQ(recorder.Send(target), eventNotHandledErr);
  // A removed handler is skipped even if the delivery had begun before its removal, and a new one
  // waits for the next event. The second send below therefore starts with the new handler.
  EXPECT_EQ(log, (std::vector<std::string>{"newest", "oldest", "standard"}));

  log.clear();
  EXPECT_EQ(recorder.Send(target), eventNotHandledErr);
  EXPECT_EQ(log, (std::vector<std::string>{"installed meanwhile", "oldest", "standard"}));
  EXPECT_EQ(RemoveEventHandler(newest.ref), paramErr) << "removed already";
  EXPECT_EQ(RemoveEventHandler(nullptr), paramErr);
  EXPECT_EQ(RemoveEventHandler(oldest.ref), noErr);
}

TEST_F(EventHandlers, TargetDisposedDuringItsDelivery) {
  EventTargetRef parent = carbon::NewEventTarget(nullptr);
  EventTargetRef target = carbon::NewEventTarget(parent, recorder.Standard("standard", noErr));
  EventTargetRef child = carbon::NewEventTarget(target);
  recorder.Install(parent, "parent", noErr);
  Probe& disposer = recorder.Install(target, "disposer");
  // The target goes away while its own handler is running, yet the event still has to find its way
  // to the parent.
  disposer.action = [&](EventHandlerCallRef, EventRef) { carbon::DisposeEventTarget(target); };

  EXPECT_EQ(recorder.Send(target), noErr);
  EXPECT_EQ(log, (std::vector<std::string>{"disposer", "parent"})) << "no standard handler of a disposed target";
  EXPECT_EQ(RemoveEventHandler(disposer.ref), paramErr) << "went with its target";
  EXPECT_EQ(recorder.Send(target), paramErr);

  log.clear();
  recorder.Install(child, "child");
  // The grandparent would answer noErr, so eventNotHandledErr shows that the child is left without
  // a parent and not moved up to the next one.
  EXPECT_EQ(recorder.Send(child), eventNotHandledErr);
  EXPECT_EQ(log, std::vector<std::string>{"child"}) << "the child lost its parent";
}

TEST_F(EventHandlers, ParentAndStandardHandlerCanBeChanged) {
  EventTargetRef first = carbon::NewEventTarget(nullptr, recorder.Standard("first", eventNotHandledErr));
  EventTargetRef second = carbon::NewEventTarget(nullptr, recorder.Standard("second", noErr));
  EventTargetRef target = carbon::NewEventTarget(first);
  // The first parent would pass the event on with eventNotHandledErr, so noErr and the missing
  // "first" both show that the change took effect.
  carbon::SetEventTargetParent(target, second);
  carbon::SetStandardHandler(target, recorder.Standard("replaced", eventNotHandledErr));
  EXPECT_EQ(recorder.Send(target), noErr);
  EXPECT_EQ(log, (std::vector<std::string>{"replaced", "second"}));
}

TEST_F(EventHandlers, AnExceptionFromAHandlerGivesBackTheDeliverysReference) {
  EventTargetRef target = carbon::NewEventTarget(nullptr);
  Probe& thrower = recorder.Install(target, "thrower");
  thrower.action = [](EventHandlerCallRef, EventRef) { throw std::runtime_error("handler failed"); };
  EventRef event = NewEvent();
  EXPECT_THROW(SendEventToEventTarget(event, target), std::runtime_error);
  // A delivery holds its own reference while handlers run. It must be given back when an exception
  // leaves the call too, or the count would stay at 2 and the event would outlive its release.
  EXPECT_EQ(GetEventRetainCount(event), 1u);
  ReleaseEvent(event);
  EXPECT_EQ(platform::live::Count("EventRef"), 0u);
}

TEST_F(EventHandlers, RefusedInstallationsAndSends) {
  EventTargetRef target = carbon::NewEventTarget(nullptr);
  EventHandlerRef ref = nullptr;
  const EventTypeSpec types[] = {{kEventClassCommand, kEventCommandProcess}};
  EXPECT_EQ(InstallEventHandler(nullptr, Recorder::Handle, 1, types, nullptr, &ref), paramErr);
  EXPECT_EQ(InstallEventHandler(target, nullptr, 1, types, nullptr, &ref), paramErr);
  // A count of 1 with no list to read from is refused, unlike the empty list with a count of 0
  // that Recorder::Install can pass.
  EXPECT_EQ(InstallEventHandler(target, Recorder::Handle, 1, nullptr, nullptr, &ref), paramErr);
  platform::faults::Inject("InstallEventHandler", memFullErr);
  EXPECT_EQ(InstallEventHandler(target, Recorder::Handle, 1, types, nullptr, &ref), memFullErr);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(AddEventTypesToHandler(nullptr, 1, types), paramErr);
  EXPECT_EQ(RemoveEventTypesFromHandler(nullptr, 1, types), paramErr);

  EXPECT_EQ(recorder.Send(nullptr), paramErr);
  EXPECT_EQ(SendEventToEventTarget(nullptr, target), paramErr);
}

TEST_F(EventHandlers, TheApplicationQuitsOnTheQuitCommandOnly) {
  EventTargetRef application = GetApplicationEventTarget();
  EXPECT_EQ(GetApplicationEventTarget(), application);

  struct Case {
    UInt32 kind;
    UInt32 command;
    OSStatus status;
  };
  // The first two cases each differ from the real quit command in one field, the command or the
  // kind, so both have to be checked by the application's handler.
  const Case cases[] = {
      {kEventCommandProcess, kHICommandPreferences, eventNotHandledErr},
      {kEventCommandUpdateStatus, kHICommandQuit, eventNotHandledErr},
      {kEventCommandProcess, kHICommandQuit, noErr},
  };
  for (const Case& c : cases) {
    EventRef event = NewEvent(kEventClassCommand, c.kind);
    HICommand command{0, c.command, {nullptr, 0}};
    SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    EXPECT_EQ(SendEventToEventTarget(event, application), c.status) << c.command;
    ReleaseEvent(event);
  }
  EXPECT_EQ(recorder.Send(application), eventNotHandledErr) << "a command without its record";
  // The quit arrived while no loop was running, so it is kept and ends this run at once; the clock
  // stays at 0 and does not reach 10.
  EXPECT_EQ(RunCurrentEventLoop(10.0), eventLoopQuitErr) << "the quit command has ended the loop";
  EXPECT_EQ(platform::clock::Now(), 0);
}

// Gives the queue tests their own suite name while keeping the recorder and its log.
class EventQueue : public EventHandlers {};

TEST_F(EventQueue, PriorityThenOrderPosted) {
  EventTargetRef application = GetApplicationEventTarget();
  std::vector<UInt32> dispatched;
  const EventTypeSpec any[] = {{'test', 1}};
  EventHandlerRef handler = nullptr;
  // A handler of its own instead of a Probe, because the order has to be read from each event's
  // tag and the events are otherwise alike.
  InstallEventHandler(
      application,
      [](EventHandlerCallRef, EventRef event, void* data) {
        UInt32 tag = 0;
        GetEventParameter(event, 'tag ', typeUInt32, nullptr, sizeof tag, nullptr, &tag);
        static_cast<std::vector<UInt32>*>(data)->push_back(tag);
        return OSStatus{noErr};
      },
      1, any, &dispatched, &handler);

  const std::pair<UInt32, EventPriority> posts[] = {
      {1, kEventPriorityLow}, {2, kEventPriorityStandard}, {3, kEventPriorityHigh},
      {4, kEventPriorityStandard}, {5, kEventPriorityHigh}, {6, kEventPriorityLow},
  };
  for (auto [tag, priority] : posts) {
    EventRef event = NewEvent('test', 1);
    SetEventParameter(event, 'tag ', typeUInt32, sizeof tag, &tag);
    EXPECT_EQ(PostEventToQueue(GetMainEventQueue(), event, priority), noErr);
    // The queue's reference now keeps the event alive until it has been dispatched.
    ReleaseEvent(event);
  }
  EXPECT_EQ(platform::live::Count("EventRef"), 6u) << "the queue holds its own references";
  EXPECT_TRUE(dispatched.empty()) << "nothing is sent before the loop runs";

  // A run without waiting still sends everything already queued, here all six events.
  EXPECT_EQ(RunCurrentEventLoop(kEventDurationNoWait), eventLoopTimedOutErr);
  // High priority gives 3 and 5, standard 2 and 4, low 1 and 6, each pair in the order posted.
  EXPECT_EQ(dispatched, (std::vector<UInt32>{3, 5, 2, 4, 1, 6}));
  EXPECT_EQ(platform::live::Count("EventRef"), 0u);
  EXPECT_FALSE(carbon::DispatchQueuedEvent());
}

TEST_F(EventQueue, QueueTargetAndRefusedPosts) {
  EventTargetRef target = carbon::NewEventTarget(nullptr, recorder.Standard("target", noErr));
  EventRef event = NewEvent();
  // Sends this event to the chosen target when it leaves the queue, in place of the application
  // target that queued events reach otherwise.
  EXPECT_EQ(carbon::SetEventQueueTarget(event, target), noErr);
  EXPECT_EQ(PostEventToQueue(GetCurrentEventQueue(), event, kEventPriorityStandard), noErr);
  // The event is still waiting from the post above, so a second one is refused, even with a higher
  // priority.
  EXPECT_EQ(PostEventToQueue(GetMainEventQueue(), event, kEventPriorityHigh), eventAlreadyPostedErr);
  EXPECT_EQ(PostEventToQueue(nullptr, event, kEventPriorityStandard), paramErr);
  EXPECT_EQ(PostEventToQueue(GetMainEventQueue(), nullptr, kEventPriorityStandard), paramErr);
  EXPECT_EQ(carbon::SetEventQueueTarget(nullptr, target), paramErr);

  EXPECT_TRUE(carbon::DispatchQueuedEvent());
  EXPECT_EQ(log, std::vector<std::string>{"target"});
  // The queue has given back its reference after the dispatch, which leaves the creator's.
  EXPECT_EQ(GetEventRetainCount(event), 1u);

  platform::faults::Inject("PostEventToQueue", memFullErr);
  EXPECT_EQ(PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard), memFullErr);
  // The failed post must leave nothing in the queue.
  EXPECT_FALSE(carbon::DispatchQueuedEvent());
  ReleaseEvent(event);
}

}  // namespace

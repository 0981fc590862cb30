/*
 * Drives event handler objects through real dispatch: a test makes a target, puts a Receiver on
 * it, registers event types, sends events and reads back what the Receiver counted. The handler is
 * installed lazily, so GetEventHandler, RegisterForEvents or UnregisterForEvents can be the call
 * that installs it. The call counts of `faults` are compared as absolute numbers, so they must
 * start from zero in each test. Targets are made per test, which keeps handlers of one test from
 * seeing another's events.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/TEventHandler.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace faults = platform::faults;

namespace {

// Both types share the class and differ only in the kind, so sending kPong to a handler registered
// for kPing shows that the kind is matched too.
constexpr EventTypeSpec kPing{'tEst', 1};
constexpr EventTypeSpec kPong{'tEst', 2};

// Receives the events of its own target, counting them, and answers with `answer`.
class Receiver : public TEventHandler {
 public:
  explicit Receiver(EventTargetRef target) : target(target) {}

  // Counts and records before it throws, so a test can tell that the event arrived even when the
  // dispatch ended in an exception.
  OSStatus HandleEvent(EventHandlerCallRef, TCarbonEvent& event) override {
    ++received;
    // The reference is not retained: after the sender's release it can be compared, but not used.
    lastEvent = event.eventRef;
    if (throwing) throw std::runtime_error("HandleEvent failed");
    return answer;
  }

  EventTargetRef GetEventTarget() override {
    ++targetAsked;
    return target;
  }

  EventTargetRef target;
  OSStatus answer = noErr;
  bool throwing = false;
  int received = 0;
  int targetAsked = 0;
  EventRef lastEvent = nullptr;
};

OSStatus Send(const EventTypeSpec& type, EventTargetRef target) {
  EventRef event = nullptr;
  CreateEvent(nullptr, type.eventClass, type.eventKind, 0, kEventAttributeNone, &event);
  // The status is kept across the release, so the caller gets the result of the dispatch.
  OSStatus status = SendEventToEventTarget(event, target);
  ReleaseEvent(event);
  return status;
}

TEST(TEventHandler, TwoObjectsShareTheProcedureEachWithItsOwnHandler) {
  EventTargetRef firstTarget = platform::carbon::NewEventTarget(nullptr);
  EventTargetRef secondTarget = platform::carbon::NewEventTarget(nullptr);
  Receiver first(firstTarget), second(secondTarget);
  ASSERT_EQ(first.RegisterForEvents(1, &kPing), noErr);
  ASSERT_EQ(second.RegisterForEvents(1, &kPing), noErr);

  EventHandlerUPP procedure = TEventHandler::GetEventHandlerProc();
  EXPECT_NE(procedure, nullptr);
  EXPECT_EQ(TEventHandler::GetEventHandlerProc(), procedure);
  // One procedure serves both objects, so what tells them apart must come from the handler, which
  // is each object's own.
  EXPECT_NE(first.GetEventHandler(), second.GetEventHandler());

  // With different answers, an event led to the wrong object would show in the status as well as
  // in the counts.
  second.answer = 1234;
  EXPECT_EQ(Send(kPing, firstTarget), noErr);
  EXPECT_EQ(first.received, 1);
  EXPECT_EQ(second.received, 0);
  EXPECT_EQ(Send(kPing, secondTarget), 1234);  // the object's status, unchanged
  EXPECT_EQ(first.received, 1);
  EXPECT_EQ(second.received, 1);
}

TEST(TEventHandler, InstallsItsHandlerOnceWhenFirstNeeded) {
  Receiver receiver(platform::carbon::NewEventTarget(nullptr));
  // Construction installs nothing. A base constructor could not reach Receiver's GetEventTarget
  // anyway, as virtual calls made there stay in the base.
  EXPECT_EQ(faults::Calls("InstallEventHandler"), 0);

  EventHandlerRef handler = receiver.GetEventHandler();
  EXPECT_NE(handler, nullptr);
  EXPECT_EQ(receiver.GetEventHandler(), handler);
  EXPECT_EQ(receiver.RegisterForEvents(1, &kPing), noErr);
  EXPECT_EQ(receiver.GetEventHandler(), handler);
  EXPECT_EQ(faults::Calls("InstallEventHandler"), 1);
  // The target is asked for once, at installation; later calls use the handler already held.
  EXPECT_EQ(receiver.targetAsked, 1);
}

TEST(TEventHandler, OnlyTheRegisteredTypesArrive) {
  EventTargetRef target = platform::carbon::NewEventTarget(nullptr);
  Receiver receiver(target);
  // Called for its effect: the next event meets an installed handler without types, not a target
  // without a handler.
  receiver.GetEventHandler();
  EXPECT_EQ(Send(kPing, target), eventNotHandledErr);  // a new handler takes no types

  ASSERT_EQ(receiver.RegisterForEvents(1, &kPing), noErr);
  EXPECT_EQ(Send(kPing, target), noErr);
  EXPECT_EQ(Send(kPong, target), eventNotHandledErr);
  EXPECT_EQ(receiver.received, 1);

  ASSERT_EQ(receiver.UnregisterForEvents(1, &kPing), noErr);
  EXPECT_EQ(Send(kPing, target), eventNotHandledErr);
  EXPECT_EQ(receiver.received, 1);
}

TEST(TEventHandler, UnregisteringBeforeAnyRegistrationInstallsTheHandlerFirst) {
  EventTargetRef target = platform::carbon::NewEventTarget(nullptr);
  Receiver receiver(target);
  // Taking types off needs a handler to take them from, so this call installs one too.
  EXPECT_EQ(receiver.UnregisterForEvents(1, &kPing), noErr);
  EXPECT_EQ(faults::Calls("InstallEventHandler"), 1);
  EXPECT_NE(receiver.GetEventHandler(), nullptr);
  EXPECT_EQ(Send(kPing, target), eventNotHandledErr);
}

TEST(TEventHandler, AFailedInstallationLeavesNoHandlerAndRegistrationReportsIt) {
  EventTargetRef target = platform::carbon::NewEventTarget(nullptr);
  faults::Inject("InstallEventHandler", memFullErr);
  {
    Receiver receiver(target);
    // The caller sees paramErr, not the injected memFullErr: the reason for the failed
    // installation does not reach it.
    EXPECT_EQ(receiver.RegisterForEvents(1, &kPing), paramErr);  // the types went to no handler
    EXPECT_EQ(Send(kPing, target), eventNotHandledErr);
    EXPECT_EQ(receiver.received, 0);
  }
  // Checked after the scope, when the destructor has run: without a handler it must not ask for a
  // removal.
  EXPECT_EQ(faults::Calls("RemoveEventHandler"), 0);
}

TEST(TEventHandler, DestructionRemovesTheHandlerThatWasInstalled) {
  EventTargetRef target = platform::carbon::NewEventTarget(nullptr);
  { Receiver quiet(target); }
  // An object that needed no handler must not install one just to remove it in its destructor.
  EXPECT_EQ(faults::Calls("InstallEventHandler"), 0);
  EXPECT_EQ(faults::Calls("RemoveEventHandler"), 0);

  Receiver older(target);
  // The status now names the answering object: noErr is from `newer`, eventNotHandledErr from
  // `older`.
  older.answer = eventNotHandledErr;
  ASSERT_EQ(older.RegisterForEvents(1, &kPing), noErr);
  {
    // The handler installed last runs first, so `newer` takes the event and `older` does not see
    // it.
    Receiver newer(target);
    ASSERT_EQ(newer.RegisterForEvents(1, &kPing), noErr);
    EXPECT_EQ(Send(kPing, target), noErr);
    EXPECT_EQ(newer.received, 1);
    EXPECT_EQ(older.received, 0);
  }
  // `older` is still alive here, so the one removal is that of `newer`.
  EXPECT_EQ(faults::Calls("RemoveEventHandler"), 1);
  EXPECT_EQ(Send(kPing, target), eventNotHandledErr);
  EXPECT_EQ(older.received, 1);
}

TEST(TEventHandler, DispatchGivesTheEventsReferenceBackOnReturnAndOnException) {
  EventTargetRef target = platform::carbon::NewEventTarget(nullptr);
  Receiver receiver(target);
  ASSERT_EQ(receiver.RegisterForEvents(1, &kPing), noErr);
  EventRef event = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, kPing.eventClass, kPing.eventKind, 0, kEventAttributeNone, &event), noErr);

  EXPECT_EQ(SendEventToEventTarget(event, target), noErr);
  EXPECT_EQ(receiver.lastEvent, event);
  // The one reference left is the test's own from CreateEvent. A reference kept by the dispatch
  // would make this 2.
  EXPECT_EQ(GetEventRetainCount(event), 1u);

  receiver.throwing = true;
  // The exception passes through the dispatch to the sender, and the dispatch's own reference must
  // be given back on that path too.
  EXPECT_THROW(SendEventToEventTarget(event, target), std::runtime_error);
  EXPECT_EQ(receiver.received, 2);
  EXPECT_EQ(GetEventRetainCount(event), 1u);
  EXPECT_EQ(GetEventClass(event), kPing.eventClass);  // still a valid event

  ReleaseEvent(event);
  EXPECT_EQ(platform::live::Count("EventRef"), 0u);
  EXPECT_EQ(platform::live::Misuses(), 0u);
}

}  // namespace

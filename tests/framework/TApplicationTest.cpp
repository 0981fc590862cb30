/*
 * Checks how the application object sets itself up and routes events to its overridable
 * operations. Events are sent straight to the application target, produced by simulated user
 * actions, or posted to the main queue and handled by Run. A recording subclass notes which
 * operation was reached and with what argument, and its preset answer decides whether the event
 * counts as handled. A second subclass leaves the operations alone and keeps the router's
 * statuses. The fixture selects the bundle before an application is built, because construction
 * already looks for the nib.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FourCharCode.h"
#include "carbon/Carbon.h"
#include "corefoundation/CoreFoundation.h"
#include "framework/TApplication.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace {

// Records each operation the router calls, with its argument, and answers with `answer`.
class RecordingApp : public TApplication {
 public:
  // A test can name a nib that does not exist, to see what a construction without a menu bar
  // leaves working.
  explicit RecordingApp(CFStringRef nibName = CFSTR("main")) : TApplication(CFSTR("MenuBar"), nibName) {}

  // Counting comes before routing, so an event that reached the object but called no operation can
  // be told from one that never arrived.
  OSStatus HandleEvent(EventHandlerCallRef callRef, TCarbonEvent& event) override {
    ++routed;
    return TApplication::HandleEvent(callRef, event);
  }
  bool UpdateCommandStatus(const HICommandExtended& command) override {
    return Record("UpdateCommandStatus " + Code(command.commandID));
  }
  bool HandleCommand(const HICommandExtended& command) override {
    return Record("HandleCommand " + Code(command.commandID));
  }
  bool UpdateDockMenu(MenuRef& menu) override {
    // The reference is kept as well as the call's name, so that a test can check which menu was
    // handed over.
    menus.push_back(menu);
    return Record("UpdateDockMenu");
  }
  bool OpenSettingsDialog() override { return Record("OpenSettingsDialog"); }
  bool HandleHotKey(EventHotKeyID& id) override {
    return Record("HandleHotKey " + Code(id.signature) + " " + std::to_string(id.id));
  }
  bool HandleUserLogin(unsigned long kind) override { return Record("HandleUserLogin " + std::to_string(kind)); }

  bool answer = true;
  int routed = 0;
  std::vector<std::string> calls;
  std::vector<MenuRef> menus;

 private:
  // The answer becomes the event's status: true gives noErr and false gives eventNotHandledErr.
  bool Record(std::string call) {
    calls.push_back(std::move(call));
    return answer;
  }
};

// The base class's own operations, with the router's answers kept.
class BaseApp : public TApplication {
 public:
  BaseApp() : TApplication(CFSTR("MenuBar"), CFSTR("main")) {}

  // Keeps the status as the router returns it, before the platform can act on an unhandled event
  // and answer differently.
  OSStatus HandleEvent(EventHandlerCallRef callRef, TCarbonEvent& event) override {
    answers.push_back(TApplication::HandleEvent(callRef, event));
    return answers.back();
  }

  std::vector<OSStatus> answers;
};

class TApplicationTest : public testing::Test {
 protected:
  void SetUp() override { platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR); }
  // Runs after each test's own application has been destroyed, so a nib reference left open by a
  // failing path shows up here too.
  void TearDown() override { EXPECT_EQ(platform::live::Count("IBNibRef"), 0u); }
};

// An event of the class and kind carrying the parameter that its kind is routed with, sent
// to the application target.
struct AppEvent {
  UInt32 eventClass, kind;
  bool withParameter = true;

  // The class alone chooses the parameter; application, system and window events are sent without
  // one. The default menu is a made-up address, fit for passing along and not for use as a menu.
  OSStatus Send(MenuRef menu = reinterpret_cast<MenuRef>(0x4d)) const {
    TCarbonEvent event(eventClass, kind);
    if (withParameter) {
      if (eventClass == kEventClassCommand) {
        HICommandExtended command{};
        command.attributes = kHICommandFromMenu;
        command.commandID = 'SPC2';
        event.SetParameter(kEventParamDirectObject, command);
      } else if (eventClass == kEventClassMenu) {
        event.SetParameter(kEventParamDirectObject, menu);
      } else if (eventClass == kEventClassKeyboard) {
        EventHotKeyID id{'PCH3', 3};
        // The hot key goes in through the platform's own call, with its type code and size spelled
        // out.
        SetEventParameter(event.eventRef, kEventParamDirectObject, typeEventHotKeyID, sizeof id, &id);
      }
    }
    return SendEventToEventTarget(event.eventRef, GetApplicationEventTarget());
  }
};

std::vector<MenuCommand> CommandsOf(const platform::user::MenuView& menu) {
  std::vector<MenuCommand> commands;
  for (const auto& item : menu.items) commands.push_back(item.command);
  return commands;
}

TEST_F(TApplicationTest, InitInstallsTheMenuBarOfTheNib) {
  TApplication app(CFSTR("MenuBar"), CFSTR("main"));
  // Construction alone must have installed the menus; the test makes no Init call of its own.
  std::vector<platform::user::MenuView> menuBar = platform::user::MenuBar();
  ASSERT_FALSE(menuBar.empty());
  std::vector<MenuCommand> commands = CommandsOf(menuBar.front());
  EXPECT_NE(std::find(commands.begin(), commands.end(), kHICommandPreferences), commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), kHICommandQuit), commands.end());
  EXPECT_EQ(platform::live::Count("IBNibRef"), 0u) << "the nib is closed once its menu bar is installed";
}

TEST_F(TApplicationTest, AMissingNibOrMenuBarLeavesTheMenuBarButNotTheEvents) {
  RecordingApp app(CFSTR("NoSuchNib"));
  EXPECT_TRUE(platform::user::MenuBar().empty());
  // The two failures stay distinguishable: a nib that is missing gives fnfErr, while an existing
  // nib without the named menu bar gives the runtime's own status.
  EXPECT_EQ(app.Init(CFSTR("MenuBar"), CFSTR("NoSuchNib")), fnfErr);
  EXPECT_EQ(app.Init(CFSTR("NoSuchMenuBar"), CFSTR("main")), kIBCarbonRuntimeCantFindObject);
  EXPECT_TRUE(platform::user::MenuBar().empty());
  EXPECT_EQ(platform::live::Count("IBNibRef"), 0u) << "closed on the failing path too";

  // The event handlers do not depend on the nib. One entry is expected although Init ran again
  // twice after construction, so repeated calls must not make one event arrive several times.
  EXPECT_EQ(platform::user::ShowApplication(), noErr);
  EXPECT_EQ(app.calls, std::vector<std::string>{"OpenSettingsDialog"});
}

TEST_F(TApplicationTest, AFailedRegistrationStopsInitBeforeTheMenuBar) {
  // The fault has to be in place before construction, where the registration happens, and it
  // covers repeated attempts. Clearing it afterwards means the unhandled event below results from
  // the absent registration, not from a fault still active.
  platform::faults::Inject("AddEventTypesToHandler", memFullErr, platform::faults::kEveryCall);
  RecordingApp app;
  platform::faults::Clear();
  EXPECT_TRUE(platform::user::MenuBar().empty());
  EXPECT_EQ(platform::user::ShowApplication(), eventNotHandledErr);
  EXPECT_EQ(app.routed, 0);
}

TEST_F(TApplicationTest, RoutesEachEventOfItsListToItsOperation) {
  // Pairs a way of causing an event with the one record it should leave. The numbers in the
  // session records are the event kinds, passed on unchanged: 11 for switching out, 10 for
  // switching in.
  struct Case {
    const char* action;
    std::function<OSStatus()> act;
    std::string call;
  };
  const std::vector<Case> cases = {
      {"command", [] { return AppEvent{kEventClassCommand, kEventCommandProcess}.Send(); }, "HandleCommand SPC2"},
      {"menu populate", [] { return AppEvent{kEventClassMenu, kEventMenuPopulate}.Send(); }, "UpdateDockMenu"},
      {"application shown", platform::user::ShowApplication, "OpenSettingsDialog"},
      {"hot key", [] { return AppEvent{kEventClassKeyboard, kEventHotKeyPressed}.Send(); }, "HandleHotKey PCH3 3"},
      {"session switched out", platform::user::SwitchSessionOut, "HandleUserLogin 11"},
      {"session switched in", platform::user::SwitchSessionIn, "HandleUserLogin 10"},
  };
  // Six actions with two answers make twelve runs. Each has a new application, so the list must
  // hold exactly one call, and a refusal must change the status but not the routing.
  for (bool answer : {true, false}) {
    for (const Case& each : cases) {
      SCOPED_TRACE(std::string(each.action) + (answer ? ", handled" : ", not handled"));
      RecordingApp app;
      app.answer = answer;
      EXPECT_EQ(each.act(), answer ? noErr : OSStatus{eventNotHandledErr});
      EXPECT_EQ(app.calls, std::vector<std::string>{each.call});
    }
  }
}

TEST_F(TApplicationTest, EveryMenuPopulateReachesUpdateDockMenuWithItsOwnMenu) {
  RecordingApp app;
  app.answer = false;
  MenuRef dockMenu = nullptr;
  ASSERT_EQ(CreateNewMenu(200, 0, &dockMenu), noErr);
  AppendMenuItemTextWithCFString(dockMenu, CFSTR("Computer 1"), 0, 'SPC1', nullptr);
  ASSERT_EQ(SetApplicationDockTileMenu(dockMenu), noErr);

  // Opening a menu is what sends the populate event. The dock menu comes first and the first menu
  // of the menu bar second, which fixes the order expected below.
  ASSERT_TRUE(platform::user::OpenDockMenu().has_value());
  // Menus are counted from 1 here, so this is the one that front() returns below.
  ASSERT_TRUE(platform::user::OpenMenuBarMenu(1).has_value());
  ASSERT_EQ(app.menus.size(), 2u);
  EXPECT_EQ(app.menus[0], dockMenu);
  EXPECT_EQ(app.menus[1], platform::user::MenuBar().front().menu);
  // Gives back the reference the test got from CreateNewMenu.
  ReleaseMenu(dockMenu);
}

TEST_F(TApplicationTest, AHotKeyReachesHandleHotKeyWhateverItsID) {
  RecordingApp app;
  EventHotKeyRef portKey = nullptr, otherKey = nullptr;
  ASSERT_EQ(RegisterEventHotKey(19, controlKey | optionKey, EventHotKeyID{'PCH2', 2}, GetApplicationEventTarget(), 0,
                                &portKey),
            noErr);
  // The largest 32-bit identifier must arrive as 4294967295; a signed conversion on the way would
  // record -1.
  ASSERT_EQ(RegisterEventHotKey(0, cmdKey, EventHotKeyID{'zzzz', 0xFFFFFFFF}, GetApplicationEventTarget(), 0,
                                &otherKey),
            noErr);
  EXPECT_EQ(platform::user::PressKey(19, controlKey | optionKey), noErr);
  EXPECT_EQ(platform::user::PressKey(0, cmdKey), noErr);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"HandleHotKey PCH2 2", "HandleHotKey zzzz 4294967295"}));
  // The test made these registrations itself, so it removes them before the next test can press
  // the same keys.
  UnregisterEventHotKey(portKey);
  UnregisterEventHotKey(otherKey);
}

TEST_F(TApplicationTest, ACommandStatusUpdateIsRoutedForASubclassThatRegistersIt) {
  RecordingApp app;
  const EventTypeSpec update{kEventClassCommand, kEventCommandUpdateStatus};
  // Before registration the event does not even reach HandleEvent. The same event sent after
  // RegisterForEvents is routed, so the router knows this kind although the default list leaves it
  // out.
  EXPECT_EQ((AppEvent{kEventClassCommand, kEventCommandUpdateStatus}.Send()), eventNotHandledErr);
  EXPECT_EQ(app.routed, 0);  // not among the registered events
  ASSERT_EQ(app.RegisterForEvents(1, &update), noErr);
  EXPECT_EQ((AppEvent{kEventClassCommand, kEventCommandUpdateStatus}.Send()), noErr);
  EXPECT_EQ(app.calls, std::vector<std::string>{"UpdateCommandStatus SPC2"});
}

TEST_F(TApplicationTest, KindsOutsideTheTableAreLeftUnhandledWithNoOperationCalled) {
  const std::vector<EventTypeSpec> others = {
      {kEventClassCommand, 3},  {kEventClassMenu, 4},      {kEventClassApplication, 107},
      {kEventClassKeyboard, 6}, {kEventClassSystem, 12},   {kEventClassWindow, kEventWindowClose},
  };
  RecordingApp app;
  // Registering the kinds makes the platform deliver them, so the refusal comes from the router.
  // The command, menu and keyboard events carry their usual parameter, which rules out a missing
  // one as the cause.
  ASSERT_EQ(app.RegisterForEvents(others.size(), others.data()), noErr);
  for (const EventTypeSpec& type : others) {
    SCOPED_TRACE(Code(type.eventClass) + " " + std::to_string(type.eventKind));
    EXPECT_EQ((AppEvent{type.eventClass, type.eventKind}.Send()), eventNotHandledErr);
  }
  // All six arrived, and none was turned into an operation.
  EXPECT_EQ(app.routed, static_cast<int>(others.size()));
  EXPECT_TRUE(app.calls.empty());
}

TEST_F(TApplicationTest, AnEventWithoutItsParameterIsLeftUnhandled) {
  RecordingApp app;
  for (const EventTypeSpec& type : {EventTypeSpec{kEventClassCommand, kEventCommandProcess},
                                    EventTypeSpec{kEventClassMenu, kEventMenuPopulate},
                                    EventTypeSpec{kEventClassKeyboard, kEventHotKeyPressed}}) {
    SCOPED_TRACE(Code(type.eventClass));
    // The false leaves the parameter out. The router must then refuse the event rather than call
    // an operation with a value it never read.
    EXPECT_EQ((AppEvent{type.eventClass, type.eventKind, false}.Send()), eventNotHandledErr);
  }
  // The three events did reach the object; they were turned away while their parameter was being
  // read.
  EXPECT_EQ(app.routed, 3);
  EXPECT_TRUE(app.calls.empty());
}

TEST_F(TApplicationTest, TheBaseClassAnswersEveryRoutedEventAsNotHandled) {
  BaseApp app;
  const EventTypeSpec update{kEventClassCommand, kEventCommandUpdateStatus};
  ASSERT_EQ(app.RegisterForEvents(1, &update), noErr);
  // Copying the class's own list keeps the test in step with it: an event added there is sent here
  // as well.
  std::vector<EventTypeSpec> routed(std::begin(TApplication::kEvents), std::end(TApplication::kEvents));
  routed.push_back(update);
  // The status returned by the platform is not needed, since HandleEvent has already stored the
  // router's answer.
  for (const EventTypeSpec& type : routed) AppEvent{type.eventClass, type.eventKind}.Send();
  // One comparison checks both that each sent event was routed once and that each was declined.
  EXPECT_EQ(app.answers, std::vector<OSStatus>(routed.size(), eventNotHandledErr));
}

TEST_F(TApplicationTest, RunHandlesQueuedEventsUntilTheLoopIsQuit) {
  RecordingApp app;
  app.answer = false;  // 'quit' goes on to the platform, which ends the loop
  // All three are queued before Run starts, at one priority, so they come out in the order posted.
  // Handling quit ends the loop with SPC3 still waiting, which is why only two calls are recorded.
  for (UInt32 commandID : {UInt32{'SPC1'}, UInt32{kHICommandQuit}, UInt32{'SPC3'}}) {
    TCarbonEvent event(kEventClassCommand, kEventCommandProcess);
    HICommandExtended command{};
    command.commandID = commandID;
    event.SetParameter(kEventParamDirectObject, command);
    // The wrapper is destroyed at the end of each pass; the queue's own reference keeps the event
    // until it is dispatched.
    ASSERT_EQ(event.PostToQueue(GetMainEventQueue(), kEventPriorityStandard), noErr);
  }
  app.Run();
  EXPECT_EQ(app.calls, (std::vector<std::string>{"HandleCommand SPC1", "HandleCommand quit"}));
}

}  // namespace

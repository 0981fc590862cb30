/*
 * Takes window objects through their life: attaching, loading or creating a window, answering its
 * events, and disposal begun by either side. RecordingWindow overrides the operations and appends
 * each call to `calls`; a test sends an event or acts as the user, then compares that list in
 * order. The object holds its window and the window leads back to the object, so both links must
 * be cut when either one goes. Showing a window can itself record an activation, so tests
 * interested in later calls clear the list after Show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FourCharCode.h"
#include "carbon/Carbon.h"
#include "corefoundation/CoreFoundation.h"
#include "framework/TNib.h"
#include "framework/TWindow.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace faults = platform::faults;
namespace live = platform::live;

namespace {

// Records each operation the dispatch calls.
class RecordingWindow : public TWindow {
 public:
  using TWindow::TWindow;
  // Reports into variables of the test, because the object's own members cannot be read once it is
  // gone. It runs before the base destructor, while the window can still be asked whether it is
  // visible.
  ~RecordingWindow() override {
    if (destroyed) *destroyed = true;
    if (visibleWhenDestroyed) *visibleWhenDestroyed = IsVisible();
  }

  // Looks at the update region from inside the call, the one moment that tells whether the
  // standard handling had already validated the window.
  void Draw() override {
    RgnHandle update = NewRgn();
    GetWindowRegion(window, kWindowUpdateRgn, update);
    drawnWhenValid = EmptyRgn(update);
    DisposeRgn(update);
    calls.push_back("Draw");
  }
  void Activated() override { calls.push_back("Activated"); }
  void Deactivated() override { calls.push_back("Deactivated"); }
  void Moved() override { calls.push_back("Moved"); }
  void Resized() override { calls.push_back("Resized"); }
  // The three size queries share the answer in `size`; only the recorded name tells which one was
  // asked.
  Point GetIdealSize() override { return Answer("GetIdealSize"); }
  Point GetMinimumSize() override { return Answer("GetMinimumSize"); }
  Point GetMaximumSize() override { return Answer("GetMaximumSize"); }
  bool HandleCommand(const HICommandExtended& command) override {
    calls.push_back("HandleCommand " + Code(command.commandID));
    // The test chooses the answer: true makes the command event handled, false leaves it
    // unhandled.
    return commandAnswer;
  }
  void HandleItemHit(short id) override { calls.push_back("HandleItemHit " + std::to_string(id)); }
  // Answers true, after which the close box test expects the window to be hidden.
  bool CloseDialog() override {
    calls.push_back("CloseDialog");
    return true;
  }

  // Lets the tests read the inherited `window`, which turns null when the object lets go of it.
  WindowRef Window() const { return window; }

  std::vector<std::string> calls;
  // A zero in either coordinate counts as no answer to a size query, so by default the queries go
  // unhandled.
  Point size{0, 0};
  bool commandAnswer = false;
  bool drawnWhenValid = false;
  bool* destroyed = nullptr;
  bool* visibleWhenDestroyed = nullptr;

 private:
  Point Answer(const char* call) {
    calls.emplace_back(call);
    return size;
  }
};

// In the order top, left, bottom, right: 200 high and 300 wide.
constexpr Rect kBounds{100, 100, 300, 400};
// The standard handler is asked for because some tests check the order between its work and the
// object's.
constexpr WindowAttributes kAttributes = kWindowCloseBoxAttribute | kWindowStandardHandlerAttribute;

// The window belongs to the caller until an object takes it over; an object that still holds it
// disposes of it.
WindowRef NewWindow(WindowClass windowClass = kDocumentWindowClass) {
  WindowRef window = nullptr;
  CreateNewWindow(windowClass, kAttributes, &kBounds, &window);
  return window;
}

// Buttons all get the same frame, so tests tell them apart by ID. A `command` of 0 leaves the
// button without one.
ControlRef AddButton(WindowRef window, ControlID id, UInt32 command = 0) {
  const Rect frame{10, 10, 30, 90};
  ControlRef button = nullptr;
  CreatePushButtonControl(window, &frame, CFSTR("Button"), &button);
  SetControlID(button, &id);
  if (command) SetControlCommandID(button, command);
  return button;
}

ControlRef AddField(WindowRef window, short top) {
  // `top + 20` is an int, and braces do not allow narrowing it to short without the cast. Fields
  // at 10 and 40 end at 30 and 60, so they do not overlap.
  const Rect frame{top, 10, static_cast<short>(top + 20), 200};
  ControlRef field = nullptr;
  CreateEditUnicodeTextControl(window, &frame, CFSTR(""), false, nullptr, &field);
  return field;
}

OSStatus SendToWindow(TCarbonEvent& event, WindowRef window) {
  return SendEventToEventTarget(event.eventRef, GetWindowEventTarget(window));
}

OSStatus SendCommand(UInt32 kind, UInt32 commandID, WindowRef window) {
  TCarbonEvent event(kEventClassCommand, kind);
  // The braces zero the other fields, so the command carries nothing but its ID.
  HICommandExtended command{};
  command.commandID = commandID;
  event.SetParameter(kEventParamDirectObject, command);
  return SendToWindow(event, window);
}

// Counts the control hits that reach the application target.
struct ApplicationHits {
  // The handler gets this object's address as its user data, so the object must stay in place
  // until its destructor removes the handler.
  ApplicationHits() {
    const EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallEventHandler(GetApplicationEventTarget(), Count, 1, &hit, this, &handler);
  }
  ~ApplicationHits() { RemoveEventHandler(handler); }

  // Static, because the platform calls a plain function; the object comes back through `userData`.
  // Answering eventNotHandledErr keeps the counting from changing the outcome of the event.
  static OSStatus Count(EventHandlerCallRef, EventRef, void* userData) {
    ++static_cast<ApplicationHits*>(userData)->count;
    return eventNotHandledErr;
  }

  EventHandlerRef handler = nullptr;
  int count = 0;
};

// The item of the menu bar's first menu with the command; 0 for none.
MenuItemIndex ItemWithCommand(MenuCommand command) {
  // The menu bar must be set before this, since front() needs at least one menu. The local keeps
  // the items alive for the whole loop.
  const std::vector<platform::user::MenuView> menuBar = platform::user::MenuBar();
  for (const auto& item : menuBar.front().items)
    if (item.command == command) return item.index;
  return 0;
}

// A handler installed on the window before the object's, so the one its CallNextEventHandler
// runs; it dies with the window.
class NextHandler {
 public:
  // Construct it before the object is attached: the handler installed last runs first, so only
  // then does this one come next after the object's.
  NextHandler(WindowRef window, RecordingWindow& object) : object(object) {
    const EventTypeSpec types[] = {{kEventClassWindow, kEventWindowActivated},
                                   {kEventClassWindow, kEventWindowDeactivated},
                                   {kEventClassWindow, kEventWindowDispose}};
    // No handler reference is kept, so nothing can remove the handler before the window goes. This
    // object is the user data and must therefore outlive the window.
    InstallEventHandler(GetWindowEventTarget(window), Record, 3, types, this, nullptr);
  }

 private:
  // Writes into the object's own list, so that its calls and those of the next handler stand in
  // one sequence.
  static OSStatus Record(EventHandlerCallRef, EventRef event, void* userData) {
    RecordingWindow& object = static_cast<NextHandler*>(userData)->object;
    // During disposal, tells whether the object had dropped its window before passing the event
    // on. The longer text marks that wrong order.
    bool forgotten = GetEventKind(event) == kEventWindowDispose && object.Window() == nullptr;
    object.calls.push_back(forgotten ? "next, the window already forgotten" : "next");
    return eventNotHandledErr;
  }

  RecordingWindow& object;
};

class TWindowTest : public testing::Test {
 protected:
  void SetUp() override { platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR); }
  // This looks for misuse only, not for windows left over; tests about disposal count the live
  // windows themselves.
  void TearDown() override { EXPECT_EQ(live::Misuses(), 0u); }
};

TEST_F(TWindowTest, ANullWindowIsRefusedAndRegistersNothing) {
  RecordingWindow object(static_cast<WindowRef>(nullptr));
  EXPECT_EQ(object.Window(), nullptr);
  // The constructor has no way to report the refusal, so Init is called as well for its status.
  EXPECT_EQ(object.Init(static_cast<WindowRef>(nullptr)), paramErr);
  EXPECT_EQ(faults::Calls("InstallEventHandler"), 0);
}

TEST_F(TWindowTest, AnAttachedWindowLeadsBackToItsObject) {
  WindowRef window = NewWindow();
  WindowRef plain = NewWindow();
  RecordingWindow object(window);
  EXPECT_EQ(object.Window(), window);
  EXPECT_EQ(TWindow::GetTWindowFromWindowRef(window), &object);
  // A window without an object gives null, so callers can look up any window and test the result.
  EXPECT_EQ(TWindow::GetTWindowFromWindowRef(plain), nullptr);
  EXPECT_EQ(faults::Calls("InstallEventHandler"), 1);
  DisposeWindow(plain);
}

TEST_F(TWindowTest, AFailedRegistrationKeepsTheWindowWithoutItsBackPointer) {
  WindowRef window = NewWindow();
  // Starts empty so that the failure falls into Init, which returns a status.
  RecordingWindow object(static_cast<WindowRef>(nullptr));
  // Every call fails, so the test does not depend on how many calls the registration takes.
  faults::Inject("AddEventTypesToHandler", memFullErr, faults::kEveryCall);
  EXPECT_EQ(object.Init(window), memFullErr);
  // From here on the platform works normally, so silence in `calls` comes from the missing
  // registration alone.
  faults::Clear();
  // The object holds the window although Init failed, so the caller must not dispose of it.
  EXPECT_EQ(object.Window(), window);
  EXPECT_EQ(TWindow::GetTWindowFromWindowRef(window), nullptr);
  ShowWindow(window);
  EXPECT_TRUE(object.calls.empty());  // not even the activation
  // The object's destructor disposes the window, and with it the handler: removing that
  // handler afterwards would be a misuse, which TearDown sees.
}

TEST_F(TWindowTest, AWindowLetGoOfNoLongerLeadsToTheObject) {
  WindowRef kept = NewWindow();
  {
    RecordingWindow object(kept);
    // Makes the object let go of the window without disposing of it; the test has to do that
    // itself afterwards.
    object.SourceWindowDispose();
    EXPECT_EQ(TWindow::GetTWindowFromWindowRef(kept), nullptr);
  }
  // Asked again after the destructor, when a pointer left in the window would lead to a dead
  // object.
  EXPECT_EQ(TWindow::GetTWindowFromWindowRef(kept), nullptr) << "never the destroyed object";
  DisposeWindow(kept);
}

TEST_F(TWindowTest, LoadsAWindowFromANibAndClosesTheNibOnEveryPath) {
  RecordingWindow preferences(CFSTR("Preferences"), CFSTR("main"));
  ASSERT_NE(preferences.Window(), nullptr);
  CFStringRef title = preferences.CopyTitle();
  EXPECT_EQ(platform::cf::ToUTF8(title), "Orrendel Preferences");
  CFRelease(title);
  EXPECT_FALSE(preferences.IsVisible());
  EXPECT_EQ(TWindow::GetTWindowFromWindowRef(preferences.Window()), &preferences);
  // The nib is closed while the window made from it lives on.
  EXPECT_EQ(live::Count("IBNibRef"), 0u);

  RecordingWindow missingNib(CFSTR("Preferences"), CFSTR("NoSuchNib"));
  EXPECT_EQ(missingNib.Window(), nullptr);
  EXPECT_EQ(missingNib.Init(CFSTR("Preferences"), CFSTR("NoSuchNib")), fnfErr);
  // Here the nib opens and only the window is missing, so the nib has to be closed on the failing
  // path too.
  RecordingWindow missingWindow(CFSTR("NoSuchWindow"), CFSTR("main"));
  EXPECT_EQ(missingWindow.Window(), nullptr);
  EXPECT_EQ(missingWindow.Init(CFSTR("NoSuchWindow"), CFSTR("main")), kIBCarbonRuntimeCantFindObject);
  EXPECT_EQ(live::Count("IBNibRef"), 0u);
  // One installation, for `preferences`: the objects that got no window registered nothing.
  EXPECT_EQ(faults::Calls("InstallEventHandler"), 1);
}

TEST_F(TWindowTest, MakesANewWindowOfTheClassAndBounds) {
  RecordingWindow object(static_cast<WindowRef>(nullptr));
  // The fault hits one call, so the second Init on the same object can succeed. A failed creation
  // leaves the object usable.
  faults::Inject("CreateNewWindow", memFullErr);
  EXPECT_EQ(object.Init(kDocumentWindowClass, kAttributes, kBounds), memFullErr);
  EXPECT_EQ(object.Window(), nullptr);

  ASSERT_EQ(object.Init(kDocumentWindowClass, kAttributes, kBounds), noErr);
  Rect content{};
  ASSERT_EQ(GetWindowBounds(object.Window(), kWindowContentRgn, &content), noErr);
  // Rect has no comparison of its own, so the four edges are compared as lists.
  EXPECT_EQ(std::vector<short>({content.top, content.left, content.bottom, content.right}),
            std::vector<short>({kBounds.top, kBounds.left, kBounds.bottom, kBounds.right}));
  EXPECT_EQ(TWindow::GetTWindowFromWindowRef(object.Window()), &object);
}

TEST_F(TWindowTest, ABoundsChangeCallsResizedOrMovedByWhatChanged) {
  struct Case {
    const char* change;
    // Shifts of the top left corner, then growth in height and width.
    short dTop, dLeft, dHeight, dWidth;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"origin", 10, 20, 0, 0, {"Moved"}},
      {"size", 0, 0, 30, 40, {"Resized"}},
      {"size and origin", 10, 20, 30, 40, {"Resized"}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.change);
    RecordingWindow object(NewWindow());
    Rect bounds{};
    // Starts from the structure region, which includes the frame and title bar, because that is
    // what SetBounds is compared with below.
    GetWindowBounds(object.Window(), kWindowStructureRgn, &bounds);
    // The far edges take both the shift and the growth. For "size and origin" the bottom moves by
    // 10 + 30 = 40 and the right by 20 + 40 = 60, leaving the window 30 higher and 40 wider.
    const Rect changed{static_cast<short>(bounds.top + each.dTop), static_cast<short>(bounds.left + each.dLeft),
                       static_cast<short>(bounds.bottom + each.dTop + each.dHeight),
                       static_cast<short>(bounds.right + each.dLeft + each.dWidth)};
    EXPECT_EQ(object.SetBounds(changed), noErr);
    // When both change, only Resized is called, so an override of it must not take the origin for
    // unchanged.
    EXPECT_EQ(object.calls, each.calls);
    Rect structure{};
    GetWindowBounds(object.Window(), kWindowStructureRgn, &structure);
    EXPECT_EQ(std::vector<short>({structure.top, structure.left, structure.bottom, structure.right}),
              std::vector<short>({changed.top, changed.left, changed.bottom, changed.right}));
  }
}

TEST_F(TWindowTest, ABoundsChangeWithoutSizeOrOriginIsNotHandled) {
  RecordingWindow object(NewWindow());
  // Carries no attributes at all, so what changed cannot be read.
  TCarbonEvent unreadable(kEventClassWindow, kEventWindowBoundsChanged);
  EXPECT_EQ(SendToWindow(unreadable, object.Window()), eventNotHandledErr);
  TCarbonEvent dragOnly(kEventClassWindow, kEventWindowBoundsChanged);
  // The attributes can be read here, but name neither a size nor an origin change.
  dragOnly.SetParameter(kEventParamAttributes, static_cast<unsigned long>(kWindowBoundsChangeUserDrag));
  EXPECT_EQ(SendToWindow(dragOnly, object.Window()), eventNotHandledErr);
  EXPECT_TRUE(object.calls.empty());
}

TEST_F(TWindowTest, ASizeQueryIsAnsweredOnlyWithBothCoordinates) {
  struct Query {
    UInt32 kind;
    const char* call;
  };
  const Query queries[] = {{kEventWindowGetIdealSize, "GetIdealSize"},
                           {kEventWindowGetMinimumSize, "GetMinimumSize"},
                           {kEventWindowGetMaximumSize, "GetMaximumSize"}};
  // Given as v, h. Only {180, 240} is an answer; one zero is enough to leave the query unhandled.
  const Point answers[] = {{0, 0}, {0, 240}, {180, 0}, {180, 240}};
  for (const Query& query : queries) {
    for (const Point& answer : answers) {
      SCOPED_TRACE(std::string(query.call) + " " + std::to_string(answer.v) + "," + std::to_string(answer.h));
      // A new object for each combination, so that `calls` holds this one query.
      RecordingWindow object(NewWindow());
      object.size = answer;
      TCarbonEvent event(kEventClassWindow, query.kind);
      const bool answered = answer.v != 0 && answer.h != 0;
      EXPECT_EQ(SendToWindow(event, object.Window()), answered ? noErr : OSStatus{eventNotHandledErr});
      EXPECT_EQ(object.calls, std::vector<std::string>{query.call});
      Point dimensions{};
      // An unanswered query must leave the event without dimensions, or the sender could take a
      // half-filled size for an answer.
      EXPECT_EQ(event.GetParameter(kEventParamDimensions, &dimensions), answered ? noErr : OSStatus{eventParameterNotFoundErr});
      if (answered) {
        EXPECT_EQ(dimensions.v, answer.v);
        EXPECT_EQ(dimensions.h, answer.h);
      }
    }
  }
}

TEST_F(TWindowTest, ASizeThatCannotBeGivenLeavesTheQueryUnhandled) {
  RecordingWindow object(NewWindow());
  object.size = Point{180, 240};
  TCarbonEvent event(kEventClassWindow, kEventWindowGetIdealSize);
  // Fails one attempt to put a parameter into this event.
  faults::Inject("SetEventParameter", memFullErr, 1, event.eventRef);
  // A valid size is not enough: noErr would promise dimensions that the event does not carry.
  EXPECT_EQ(SendToWindow(event, object.Window()), eventNotHandledErr);
}

TEST_F(TWindowTest, ActivationAndDrawingRunTheStandardHandlingFirst) {
  RecordingWindow first(NewWindow());
  RecordingWindow second(NewWindow());
  first.Show();
  EXPECT_EQ(first.calls, std::vector<std::string>{"Activated"});
  // Showing the second window takes the activation from the first, so this one call records in
  // both objects.
  second.Show();
  EXPECT_EQ(first.calls, (std::vector<std::string>{"Activated", "Deactivated"}));
  EXPECT_EQ(second.calls, std::vector<std::string>{"Activated"});

  TCarbonEvent draw(kEventClassWindow, kEventWindowDrawContent);
  EXPECT_EQ(SendToWindow(draw, second.Window()), noErr);
  // Only the last entry matters, since the activation is already in the list.
  EXPECT_EQ(second.calls.back(), "Draw");
  EXPECT_TRUE(second.drawnWhenValid);  // the standard handler had drawn (validated) first
}

TEST_F(TWindowTest, ActivationDeactivationAndDisposalRunTheNextHandlerFirst) {
  WindowRef window = NewWindow();
  // Attached only after `next` is installed, which puts the object's handler in front of it.
  RecordingWindow object(static_cast<WindowRef>(nullptr));
  NextHandler next(window, object);
  ASSERT_EQ(object.Init(window), noErr);
  for (UInt32 kind : {kEventWindowActivated, kEventWindowDeactivated}) {
    TCarbonEvent event(kEventClassWindow, kind);
    // The object's noErr stands, although the next handler returned eventNotHandledErr.
    EXPECT_EQ(SendToWindow(event, window), noErr);
  }
  DisposeWindow(window);
  // The last entry is the plain "next": during disposal the object still held its window while the
  // next handler ran, and forgot it only afterwards.
  EXPECT_EQ(object.calls, (std::vector<std::string>{"next", "Activated", "next", "Deactivated", "next"}));
  EXPECT_EQ(object.Window(), nullptr);
}

TEST_F(TWindowTest, TheWindowWrappersActOnTheWindow) {
  WindowRef window = NewWindow();
  RecordingWindow object(window);
  EXPECT_NE(object.GetPort(), nullptr);
  EXPECT_EQ(object.GetPort(), GetWindowPort(window));

  EXPECT_EQ(object.SetTitle(CFSTR("Title")), noErr);
  EXPECT_EQ(object.SetAlternateTitle(CFSTR("Alternate")), noErr);
  // Both titles are copied while the list is built, and each copy belongs to the test, which
  // releases it after comparing.
  for (auto [copy, expected] : {std::pair{object.CopyTitle(), "Title"}, {object.CopyAlternateTitle(), "Alternate"}}) {
    EXPECT_EQ(platform::cf::ToUTF8(copy), expected);
    if (copy) CFRelease(copy);
  }

  // Reads the region afresh on every call, since each step below changes it.
  auto updateIsEmpty = [window] {
    RgnHandle update = NewRgn();
    GetWindowRegion(window, kWindowUpdateRgn, update);
    bool empty = EmptyRgn(update);
    DisposeRgn(update);
    return empty;
  };
  // `everything` reaches past the window on all sides, so validating it clears whatever update a
  // new window starts with.
  const Rect everything{-1000, -1000, 1000, 1000}, area{10, 10, 40, 60};
  RgnHandle region = NewRgn();
  RectRgn(region, &area);
  EXPECT_EQ(object.ValidateArea(everything), noErr);
  EXPECT_TRUE(updateIsEmpty());
  // Each call must flip the state the one before left, first with the rectangle overloads, then
  // with the region ones. A wrapper that did nothing would fail the next check.
  EXPECT_EQ(object.InvalidateArea(area), noErr);
  EXPECT_FALSE(updateIsEmpty());
  EXPECT_EQ(object.ValidateArea(area), noErr);
  EXPECT_TRUE(updateIsEmpty());
  EXPECT_EQ(object.InvalidateArea(region), noErr);
  EXPECT_FALSE(updateIsEmpty());
  EXPECT_EQ(object.ValidateArea(region), noErr);
  EXPECT_TRUE(updateIsEmpty());
  DisposeRgn(region);

  ControlRef ok = AddButton(window, ControlID{'BUTN', 1});
  ControlRef cancel = AddButton(window, ControlID{'BUTN', 2});
  EXPECT_EQ(object.SetDefaultButton(ok), noErr);
  EXPECT_EQ(object.SetCancelButton(cancel), noErr);
  ControlRef button = nullptr;
  // Read back through the platform, so the check does not rest on the wrappers under test.
  GetWindowDefaultButton(window, &button);
  EXPECT_EQ(button, ok);
  GetWindowCancelButton(window, &button);
  EXPECT_EQ(button, cancel);
}

TEST_F(TWindowTest, TheCloseBoxHidesTheWindowAndKeepsIt) {
  WindowRef window = NewWindow();
  RecordingWindow object(window);
  object.Show();
  object.calls.clear();
  EXPECT_EQ(platform::user::ClickCloseBox(window), noErr);
  // CloseDialog is asked first; the deactivation comes from the hiding that follows it.
  EXPECT_EQ(object.calls, (std::vector<std::string>{"CloseDialog", "Deactivated"}));
  EXPECT_FALSE(object.IsVisible());
  // The close box does not end the object's hold on the window, so it can be shown again below.
  EXPECT_EQ(object.Window(), window);
  object.Show();
  EXPECT_TRUE(object.IsVisible());
}

TEST_F(TWindowTest, AfterThePlatformDisposesTheWindowTheObjectDisposesNothing) {
  WindowRef window = NewWindow();
  {
    RecordingWindow object(window);
    // The object learns of this from the window's disposal event and drops its reference, which
    // leaves its destructor nothing to dispose of.
    DisposeWindow(window);
    EXPECT_EQ(object.Window(), nullptr);
    // The handler went with the window's target: there is none to use or remove.
    EXPECT_EQ(object.GetEventHandler(), nullptr);
  }
  EXPECT_EQ(live::Count("Window"), 0u);
}

TEST_F(TWindowTest, TheObjectDisposesTheWindowItStillHolds) {
  WindowRef kept = NewWindow();
  { RecordingWindow object(NewWindow()); }
  // The object disposed of the window it was given; `kept` is the one left.
  EXPECT_EQ(live::Count("Window"), 1u);

  {
    RecordingWindow object(kept);
    object.SourceWindowDispose();
    EXPECT_EQ(object.Window(), nullptr);
  }
  // After letting go, even the object's destructor leaves the window alone.
  EXPECT_TRUE(live::IsLive("Window", kept));
  DisposeWindow(kept);  // no object left to tell
  EXPECT_EQ(live::Count("Window"), 0u);
}

TEST_F(TWindowTest, CloseHidesTheWindowAndDestroysTheObject) {
  // Each variable starts at the opposite of what is expected, so the destructor must really have
  // written it.
  bool destroyed = false;
  bool visible = true;
  // Made with new because Close destroys the object; the pointer must not be used after that call.
  auto* object = new RecordingWindow(NewWindow());
  object->destroyed = &destroyed;
  object->visibleWhenDestroyed = &visible;
  object->Show();
  object->Close();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(visible) << "hidden before the object went";
  EXPECT_EQ(live::Count("Window"), 0u);
}

TEST_F(TWindowTest, CommandsReachHandleCommand) {
  RecordingWindow object(NewWindow());
  EXPECT_EQ(SendCommand(kEventCommandProcess, 'SPC1', object.Window()), eventNotHandledErr);
  object.commandAnswer = true;
  EXPECT_EQ(SendCommand(kEventCommandProcess, 'SPC2', object.Window()), noErr);

  // The command is missing from this event. `commandAnswer` is still true, so a call to
  // HandleCommand would have returned noErr and left a third entry.
  TCarbonEvent empty(kEventClassCommand, kEventCommandProcess);
  EXPECT_EQ(SendToWindow(empty, object.Window()), eventNotHandledErr);
  EXPECT_EQ(object.calls, (std::vector<std::string>{"HandleCommand SPC1", "HandleCommand SPC2"}));
}

TEST_F(TWindowTest, AMenuBarCommandReachesTheFrontWindowFirst) {
  // The TNib is a temporary and closes its nib at the end of this statement; the menu bar stays
  // set.
  ASSERT_EQ(TNib(CFSTR("main")).SetMenuBar(CFSTR("MenuBar")), noErr);
  RecordingWindow object(NewWindow());
  object.Show();
  object.calls.clear();
  object.commandAnswer = true;
  const MenuItemIndex preferences = ItemWithCommand(kHICommandPreferences);
  // 0 means that no item has the command, and choosing it would test nothing.
  ASSERT_NE(preferences, 0);
  // Menu 1 is the menu that ItemWithCommand searched.
  EXPECT_EQ(platform::user::ChooseMenuBarItem(1, preferences), noErr);
  EXPECT_EQ(object.calls, std::vector<std::string>{"HandleCommand pref"});
}

TEST_F(TWindowTest, UpdateCommandStatusEnablesTheCloseCommandOnly) {
  MenuRef menu = nullptr;
  ASSERT_EQ(CreateNewMenu(1, 0, &menu), noErr);
  // Both items start disabled, so an item found enabled later was enabled by the object.
  AppendMenuItemTextWithCFString(menu, CFSTR("Close"), kMenuItemAttrDisabled, kHICommandClose, nullptr);
  AppendMenuItemTextWithCFString(menu, CFSTR("Other"), kMenuItemAttrDisabled, 'othr', nullptr);
  MenuBarHandle menuBar = platform::carbon::NewMenuBar({menu});
  SetMenuBar(menuBar);
  WindowRef window = NewWindow();
  // A plain TWindow, so the status update tested is the base class's own.
  TWindow object(window);
  auto enabled = [&](MenuItemIndex item) {
    MenuItemAttributes attributes = 0;
    GetMenuItemAttributes(menu, item, &attributes);
    return !(attributes & kMenuItemAttrDisabled);
  };

  // Asking about another command changes neither item, not even the one for closing.
  EXPECT_EQ(SendCommand(kEventCommandUpdateStatus, 'othr', window), eventNotHandledErr);
  EXPECT_FALSE(enabled(1));
  EXPECT_FALSE(enabled(2));
  EXPECT_EQ(SendCommand(kEventCommandUpdateStatus, kHICommandClose, window), noErr);
  EXPECT_TRUE(enabled(1));
  EXPECT_FALSE(enabled(2));

  DisposeMenuBar(menuBar);
  ReleaseMenu(menu);
}

TEST_F(TWindowTest, OnlyOptionControlHitsReachHandleItemHit) {
  WindowRef window = NewWindow();
  RecordingWindow object(window);
  // 0x10005 is 65541; its low 16 bits are 5, the number that HandleItemHit gets as a short.
  AddButton(window, ControlID{'OPTG', 0x10005});
  AddButton(window, ControlID{'BTNS', 1});
  object.Show();
  object.calls.clear();
  // Made after Show, and destroyed before the object, so it counts just the hits below.
  ApplicationHits hits;

  EXPECT_EQ(platform::user::ClickControl(window, ControlID{'OPTG', 0x10005}), noErr);
  EXPECT_EQ(object.calls, std::vector<std::string>{"HandleItemHit 5"});  // the number cut to 16 bits
  // A hit the object handles stops at the window.
  EXPECT_EQ(hits.count, 0);

  EXPECT_EQ(platform::user::ClickControl(window, ControlID{'BTNS', 1}), noErr);
  // Names no control, so there is no ID to look at and the hit is passed on like that of a foreign
  // control.
  TCarbonEvent unreadable(kEventClassControl, kEventControlHit);
  EXPECT_EQ(SendToWindow(unreadable, window), eventNotHandledErr);
  EXPECT_EQ(object.calls.size(), 1u);
  // One from the 'BTNS' button and one from the event without a control.
  EXPECT_EQ(hits.count, 2);  // passed on up to the application
}

TEST_F(TWindowTest, ShowMovesTheFocusIntoTheWindowWhenItBecomesActive) {
  struct Case {
    const char* window;
    WindowClass windowClass;
    bool inFront;
    bool focused;
  };
  const Case cases[] = {
      {"document window in front", kDocumentWindowClass, true, true},
      {"document window behind another", kDocumentWindowClass, false, false},
      {"floating window", kFloatingWindowClass, true, false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.window);
    RecordingWindow object(NewWindow(each.windowClass));
    // The field added first is the one expected to get the focus; the second shows that the choice
    // is not arbitrary.
    ControlRef first = AddField(object.Window(), 10);
    AddField(object.Window(), 40);
    RecordingWindow other(NewWindow());
    // Takes the front first. Select then brings the tested window before it, while without Select
    // the tested window is shown behind an active one and gets no focus.
    other.Show();
    if (each.inFront) object.Select();
    object.Show();
    ControlRef focus = nullptr;
    GetKeyboardFocus(object.Window(), &focus);
    // The floating window is in front as well, yet gets no focus: being in front is not enough.
    EXPECT_EQ(focus, each.focused ? first : nullptr);
  }
}

TEST_F(TWindowTest, TheViewWrappersActOnTheControlWithTheID) {
  WindowRef window = NewWindow();
  TWindow object(window);
  ControlRef button = AddButton(window, ControlID{'OPTG', 3});
  EXPECT_EQ(object.GetView(ControlID{'OPTG', 3}), button);
  EXPECT_EQ(object.GetView('OPTG', 3), button);
  EXPECT_EQ(object.GetView('OPTG', 4), nullptr);

  struct Case {
    const char* wrapper;
    // The types of these two members choose the overload, so the table can give the same name
    // twice.
    OSStatus (TWindow::*byID)(const ControlID&);
    OSStatus (TWindow::*bySignature)(OSType, SInt32);
    Boolean (*state)(ControlRef);
    bool after;
    // Puts the button into the state opposite to `after`, by platform calls, so that the wrapper
    // has something to change.
    void (*undo)(ControlRef);
  };
  const Case cases[] = {
      {"DisableView", &TWindow::DisableView, &TWindow::DisableView, IsControlEnabled, false,
       [](ControlRef control) { EnableControl(control); }},
      {"EnableView", &TWindow::EnableView, &TWindow::EnableView, IsControlEnabled, true,
       [](ControlRef control) { DisableControl(control); }},
      {"HideView", &TWindow::HideView, &TWindow::HideView, IsControlVisible, false, ShowControl},
      {"ShowView", &TWindow::ShowView, &TWindow::ShowView, IsControlVisible, true, HideControl},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.wrapper);
    each.undo(button);
    // A wrong number and a wrong signature are both refused, and the check after them shows that
    // the existing button was left as it was.
    EXPECT_EQ((object.*each.byID)(ControlID{'OPTG', 4}), errUnknownControl);
    EXPECT_EQ((object.*each.bySignature)('NONE', 3), errUnknownControl);
    // For DisableView `after` is false and `undo` enables the button, so true is expected here and
    // false once the wrapper has run.
    EXPECT_EQ(bool(each.state(button)), !each.after);
    EXPECT_EQ((object.*each.byID)(ControlID{'OPTG', 3}), noErr);
    EXPECT_EQ(bool(each.state(button)), each.after);
    // Sets the state back, since otherwise the second overload would pass without doing anything.
    each.undo(button);
    EXPECT_EQ((object.*each.bySignature)('OPTG', 3), noErr);
    EXPECT_EQ(bool(each.state(button)), each.after);
  }
}

}  // namespace

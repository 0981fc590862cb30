/*
 * Exercises the window side of the Carbon layer through its public calls: creation and disposal,
 * showing and activation, window events, properties, titles, bounds, update regions, buttons and
 * keyboard focus. Most tests make windows with NewWindow, act on them directly or through Send,
 * and then compare the state read back. Where the order of events matters, an EventLog watches the
 * window's event target and records entries such as "window wind/72", the name, event class and
 * kind. The live-object counts are compared as absolute numbers, so a window or region left over
 * from an earlier step would upset them. Rect literals run top, left, bottom, right throughout.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "UserSideRecorder.h"
#include "carbon/Controls.h"
#include "carbon/QuickDraw.h"
#include "carbon/Windows.h"
#include "corefoundation/CFString.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Both activation kinds in one list, so that a single log shows the two sides of a change in their
// order: in its entries kind 5 is activated and kind 6 is deactivated.
const EventTypeSpec kActivation[] = {{kEventClassWindow, kEventWindowActivated},
                                     {kEventClassWindow, kEventWindowDeactivated}};

// Comparing bytes is exact here because a Rect is four 16-bit coordinates with no padding between
// them.
bool operator==(const Rect& a, const Rect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Creates a window that the test must dispose of itself. The default bounds make a content area
// 200 high and 300 wide, with its top left corner at 100, 100, and several expected rectangles
// below are worked out from them. A failed creation is reported but does not stop the test, since
// gtest's ASSERT macros need a function returning void; the result is then whatever the call left
// in the null-initialised variable.
WindowRef NewWindow(WindowClass windowClass = kDocumentWindowClass, Rect bounds = {100, 100, 300, 400},
                    WindowAttributes attributes = kWindowCloseBoxAttribute) {
  WindowRef window = nullptr;
  EXPECT_EQ(CreateNewWindow(windowClass, attributes, &bounds, &window), noErr);
  return window;
}

// Sends a bare event of the window class, with no parameters, straight to the window's target
// rather than through a queue. The handlers have therefore run by the time it returns, and their
// status comes back: noErr when one took the event, eventNotHandledErr when none did. The status
// is kept in a local because the event is released before the return.
OSStatus Send(WindowRef window, UInt32 kind) {
  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassWindow, kind, 0, 0, &event);
  const OSStatus status = SendEventToEventTarget(event, GetWindowEventTarget(window));
  ReleaseEvent(event);
  return status;
}

// New windows enter the list at the front but stay hidden, so the list has a first window while
// there is still no front non-floating one.
TEST(Windows, ANewWindowIsHiddenInFrontAndDisposedWithItsControls) {
  WindowRef back = NewWindow();
  WindowRef front = NewWindow();
  EXPECT_EQ(GetWindowList(), front);
  EXPECT_EQ(GetNextWindow(front), back);
  EXPECT_EQ(GetNextWindow(back), nullptr);
  EXPECT_FALSE(IsWindowVisible(front));
  EXPECT_EQ(FrontNonFloatingWindow(), nullptr);

  ControlRef button = nullptr;
  const Rect frame{10, 10, 30, 90};
  ASSERT_EQ(CreatePushButtonControl(front, &frame, CFSTR("OK"), &button), noErr);
  EXPECT_EQ(GetControlOwner(button), front);
  // Only the window is disposed of; the button must go with it, which the registry check below
  // confirms without touching the dead control.
  DisposeWindow(front);
  EXPECT_EQ(GetWindowList(), back);
  EXPECT_FALSE(platform::live::IsLive("Control", button));
  DisposeWindow(back);
  // The test made no region of its own, so a region still counted here would be one that a window
  // had kept.
  EXPECT_EQ(platform::live::Count("Window"), 0u);
  EXPECT_EQ(platform::live::Count("Control"), 0u);
  EXPECT_EQ(platform::live::Count("Region"), 0u);
  // Zero is checked before the deliberate use of a dead window, so that the single misuse expected
  // afterwards can only come from that call.
  EXPECT_EQ(platform::live::Misuses(), 0u);

  EXPECT_FALSE(IsWindowVisible(back));
  EXPECT_EQ(platform::live::Misuses(), 1u) << "a disposed window is not used";
}

// Each refusal must leave the output variable null and register no window. The injected fault is
// met by a call whose arguments are valid, so memFullErr can come only from the injection.
TEST(Windows, CreationIsRefusedForAnUnknownClassAndOnAFault) {
  const Rect bounds{0, 0, 100, 100};
  WindowRef window = nullptr;
  EXPECT_EQ(CreateNewWindow(99, 0, &bounds, &window), errUnrecognizedWindowClass);
  EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, nullptr, &window), paramErr);
  platform::faults::Inject("CreateNewWindow", memFullErr);
  EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window), memFullErr);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(platform::live::Count("Window"), 0u);
}

// Activation follows the frontmost visible window. Each step that changes it must deactivate the
// old window before activating the new one, and a step that changes nothing must send nothing.
TEST(Windows, ShowingSelectingAndHidingSendTheActivationAPersonWouldSee) {
  WindowRef first = NewWindow();
  WindowRef second = NewWindow();
  EventLog log;
  log.Watch(GetWindowEventTarget(first), "first", {std::begin(kActivation), std::end(kActivation)});
  log.Watch(GetWindowEventTarget(second), "second", {std::begin(kActivation), std::end(kActivation)});

  ShowWindow(first);
  EXPECT_EQ(ActiveNonFloatingWindow(), first);
  ShowWindow(first);  // already shown: nothing happens
  ShowWindow(second);  // in front of first
  EXPECT_EQ(ActiveNonFloatingWindow(), second);
  // Second is active here, so selecting first gives "second wind/6" and then "first wind/5", and
  // also moves first to the head of the window list.
  SelectWindow(first);
  EXPECT_EQ(ActiveNonFloatingWindow(), first);
  EXPECT_EQ(GetWindowList(), first);
  // Hiding the active window hands activation to the next visible one: first gets kind 6 and
  // second gets kind 5.
  HideWindow(first);
  EXPECT_EQ(ActiveNonFloatingWindow(), second);
  HideWindow(second);
  EXPECT_EQ(ActiveNonFloatingWindow(), nullptr);
  SelectWindow(second);  // hidden: brought forward, not activated
  EXPECT_EQ(GetWindowList(), second);

  // Traced by step: showing first gives one entry, showing second two, selecting first two, hiding
  // first two and hiding second one, eight in all. The repeated ShowWindow and the selection of
  // the hidden window add none.
  EXPECT_THAT(log.entries, ElementsAre("first wind/5", "first wind/6", "second wind/5", "second wind/6",
                                       "first wind/5", "first wind/6", "second wind/5", "second wind/6"));
  DisposeWindow(first);
  DisposeWindow(second);
}

// The palette is created last, shown last and selected, so it stands ahead of the document in
// every respect, yet both queries must pass over it and answer with the document.
TEST(Windows, FloatingWindowsAreNeverTheActiveNonFloatingWindow) {
  WindowRef document = NewWindow();
  WindowRef palette = NewWindow(kFloatingWindowClass);
  ShowWindow(document);
  ShowWindow(palette);
  SelectWindow(palette);
  EXPECT_EQ(ActiveNonFloatingWindow(), document);
  EXPECT_EQ(FrontNonFloatingWindow(), document);

  // Starts from a value that neither answer uses, so a call that returned noErr without writing
  // the scope would be noticed.
  WindowActivationScope scope = 99;
  ASSERT_EQ(GetWindowActivationScope(document, &scope), noErr);
  EXPECT_EQ(scope, kWindowActivationScopeAll);
  ASSERT_EQ(GetWindowActivationScope(palette, &scope), noErr);
  EXPECT_EQ(scope, kWindowActivationScopeIndependent);
  DisposeWindow(palette);
  DisposeWindow(document);
}

// When no handler takes the close event, the window's default handling disposes of it. The three
// entries fix the order: the close request (72), the deactivation of the window while it can still
// receive events (6), and last its dispose event (1005).
TEST(Windows, ACloseRequestNoHandlerTakesDisposesTheWindowAfterItsDisposeEvent) {
  WindowRef window = NewWindow();
  ShowWindow(window);
  EventLog log;
  log.Watch(GetWindowEventTarget(window), "window",
            {{kEventClassWindow, kEventWindowClose}, {kEventClassWindow, kEventWindowDispose},
             {kEventClassWindow, kEventWindowDeactivated}});
  // The window is gone when this returns, which is why the test ends without DisposeWindow; from
  // here the reference serves only as a key for the registry.
  EXPECT_EQ(Send(window, kEventWindowClose), noErr);
  EXPECT_THAT(log.entries, ElementsAre("window wind/72", "window wind/6", "window wind/1005"));
  EXPECT_FALSE(platform::live::IsLive("Window", window));
  EXPECT_EQ(ActiveNonFloatingWindow(), nullptr);
}

TEST(Windows, AConsumedCloseRequestKeepsTheWindow) {
  WindowRef window = NewWindow();
  EventLog log;
  // Returning noErr from the watcher marks the event as handled, which keeps it from reaching the
  // default handling that would dispose of the window. The test therefore has to dispose of it.
  log.Watch(GetWindowEventTarget(window), "window", {{kEventClassWindow, kEventWindowClose}},
            [](EventRef) { return noErr; });
  EXPECT_EQ(Send(window, kEventWindowClose), noErr);
  EXPECT_TRUE(platform::live::IsLive("Window", window));
  DisposeWindow(window);
}

// No handler is installed, so the statuses are those of the window's own default handling. The two
// kinds it does not take must come back as eventNotHandledErr, because a caller relies on that
// answer to know that nothing was done.
TEST(Windows, TheStandardHandlerTakesActivationAndDrawingAndLeavesTheRest) {
  WindowRef window = NewWindow();
  EXPECT_EQ(Send(window, kEventWindowActivated), noErr);
  EXPECT_EQ(Send(window, kEventWindowDeactivated), noErr);
  EXPECT_EQ(Send(window, kEventWindowDrawContent), noErr);
  EXPECT_EQ(Send(window, kEventWindowGetIdealSize), eventNotHandledErr);
  EXPECT_EQ(Send(window, kEventWindowBoundsChanged), eventNotHandledErr);
  DisposeWindow(window);
}

// A property is an untyped run of bytes found by two four-character codes. The value stored is a
// pointer, here the address of the local variable, and it must come back bit for bit along with
// its size.
TEST(Windows, PropertiesHoldTheirBytesAndNeverOverflowTheCallersBuffer) {
  WindowRef window = NewWindow();
  void* self = &window;
  ASSERT_EQ(SetWindowProperty(window, 'hifr', 'twin', sizeof self, &self), noErr);
  void* read = nullptr;
  ByteCount size = 0;
  ASSERT_EQ(GetWindowProperty(window, 'hifr', 'twin', sizeof read, &size, &read), noErr);
  EXPECT_EQ(read, self);
  EXPECT_EQ(size, sizeof self);
  ASSERT_EQ(GetWindowPropertySize(window, 'hifr', 'twin', &size), noErr);
  EXPECT_EQ(size, sizeof self);

  // Four bytes are too few for a pointer of eight. The call must refuse, leave the buffer as it
  // was rather than fill it in part, and still report the full size so that the caller can provide
  // enough room. The check depends on pointers being larger than four bytes.
  unsigned char small[4] = {1, 2, 3, 4};
  size = 0;
  EXPECT_EQ(GetWindowProperty(window, 'hifr', 'twin', sizeof small, &size, small), paramErr);
  EXPECT_EQ(size, sizeof self);
  EXPECT_THAT(small, ElementsAre(1, 2, 3, 4));

  // The size pointer is optional, and an unknown tag has an error of its own, distinct from the
  // paramErr given for a short buffer.
  EXPECT_EQ(GetWindowProperty(window, 'hifr', 'none', sizeof read, nullptr, &read), errWindowPropertyNotFound);
  EXPECT_EQ(RemoveWindowProperty(window, 'hifr', 'twin'), noErr);
  EXPECT_EQ(GetWindowProperty(window, 'hifr', 'twin', sizeof read, nullptr, &read), errWindowPropertyNotFound);
  // Removing a property twice is an error the second time, so a caller can tell whether there was
  // anything to remove.
  EXPECT_EQ(RemoveWindowProperty(window, 'hifr', 'twin'), errWindowPropertyNotFound);

  platform::faults::Inject("GetWindowProperty", paramErr, 1, window);
  // The property is put back so that the read would succeed without the fault; otherwise the error
  // could be taken for a property that is not there.
  SetWindowProperty(window, 'hifr', 'twin', sizeof self, &self);
  EXPECT_EQ(GetWindowProperty(window, 'hifr', 'twin', sizeof read, nullptr, &read), paramErr);
  DisposeWindow(window);
}

TEST(Windows, TitlesAndAlternateTitles) {
  WindowRef window = NewWindow();
  // Runs either of the two title getters, which share one signature. The string handed back
  // belongs to the caller, so it is converted to UTF-8 and released at once, and only the
  // std::string outlives the call.
  auto copy = [&](OSStatus (*copier)(WindowRef, CFStringRef*)) {
    CFStringRef text = nullptr;
    EXPECT_EQ(copier(window, &text), noErr);
    std::string result = platform::cf::ToUTF8(text);
    CFRelease(text);
    return result;
  };
  // A window that was never given a title still returns a string object, an empty one, and not
  // null; the helper releases it without a check.
  EXPECT_EQ(copy(CopyWindowTitleAsCFString), "");
  ASSERT_EQ(SetWindowTitleWithCFString(window, CFSTR("Preferences")), noErr);
  ASSERT_EQ(SetWindowAlternateTitle(window, CFSTR("Orrendel Preferences")), noErr);
  EXPECT_EQ(copy(CopyWindowTitleAsCFString), "Preferences");
  EXPECT_EQ(copy(CopyWindowAlternateTitle), "Orrendel Preferences");
  DisposeWindow(window);
  // CFSTR constants are not counted, so zero means that the copies, and whatever the window itself
  // held for its titles, are gone.
  EXPECT_EQ(platform::live::Count("CFString"), 0u);
}

// One bounds-changed event is expected for each real change, with attributes telling a move from a
// resize, and none when the bounds are set to what they already are. Moved keeps the size of 200
// by 300 and shifts the corner to 120, 90; resized keeps the corner and grows to 250 by 320; both
// changes corner and size together and must still send a single event.
TEST(Windows, BoundsChangesReportWhatChanged) {
  struct Case {
    const char* name;
    Rect content;
    UInt32 attributes;  // 0: no event
  };
  const Case cases[] = {
      {"unchanged", {100, 100, 300, 400}, 0},
      {"moved", {120, 90, 320, 390}, kWindowBoundsChangeOriginChanged},
      {"resized", {100, 100, 350, 420}, kWindowBoundsChangeSizeChanged},
      {"both", {50, 50, 100, 100}, kWindowBoundsChangeOriginChanged | kWindowBoundsChangeSizeChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window for each case makes the starting bounds the same, so the previous bounds can
    // be compared with one fixed rectangle.
    WindowRef window = NewWindow();
    std::vector<UInt32> seen;
    Rect previous{}, current{};
    EventLog log;
    log.Watch(GetWindowEventTarget(window), "window", {{kEventClassWindow, kEventWindowBoundsChanged}},
              [&](EventRef event) {
                UInt32 attributes = 0;
                // The attributes are read with a checked status, as an event without them would
                // otherwise look like one that reported no change.
                EXPECT_EQ(GetEventParameter(event, kEventParamAttributes, typeUInt32, nullptr, sizeof attributes,
                                            nullptr, &attributes),
                          noErr);
                GetEventParameter(event, kEventParamPreviousBounds, typeQDRectangle, nullptr, sizeof previous,
                                  nullptr, &previous);
                GetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, nullptr, sizeof current,
                                  nullptr, &current);
                seen.push_back(attributes);
                // The handler only looks on; reporting the event as not handled lets any further
                // handling go ahead.
                return eventNotHandledErr;
              });
    ASSERT_EQ(SetWindowBounds(window, kWindowContentRgn, &c.content), noErr);
    if (c.attributes == 0) {
      EXPECT_THAT(seen, IsEmpty());
    } else {
      EXPECT_THAT(seen, ElementsAre(c.attributes));
      EXPECT_TRUE(previous == (Rect{100, 100, 300, 400}));
      EXPECT_TRUE(current == c.content);
    }
    // Read back in every case, including the unchanged one, since the event alone would not show
    // that the window took the new bounds.
    Rect read{};
    GetWindowBounds(window, kWindowContentRgn, &read);
    EXPECT_TRUE(read == c.content);
    DisposeWindow(window);
  }
}

// The title bar adds 22 above the content and nothing on the other sides. Content with its top at
// 100 therefore has a structure starting at 78, and setting a structure of 0 to 222 leaves a
// content of 22 to 222, so the offset is applied in both directions.
TEST(Windows, TheStructureIsTheContentWithItsTitleBar) {
  WindowRef window = NewWindow();
  Rect structure{};
  ASSERT_EQ(GetWindowBounds(window, kWindowStructureRgn, &structure), noErr);
  EXPECT_TRUE(structure == (Rect{78, 100, 300, 400}));
  const Rect moved{0, 0, 222, 300};
  ASSERT_EQ(SetWindowBounds(window, kWindowStructureRgn, &moved), noErr);
  Rect content{};
  GetWindowBounds(window, kWindowContentRgn, &content);
  EXPECT_TRUE(content == (Rect{22, 0, 222, 300}));
  // A region code that these calls do not support is refused when setting and when getting alike.
  EXPECT_EQ(SetWindowBounds(window, 7, &moved), errWindowRegionCodeInvalid);
  EXPECT_EQ(GetWindowBounds(window, 7, &content), errWindowRegionCodeInvalid);
  DisposeWindow(window);
}

// Centring works on the structure, title bar included, and not on the content. Horizontally (1440
// - 480) / 2 gives a left edge of 480. Vertically (878 - 487) / 2 is 195.5, cut to 195, and the 22
// of the menu bar brings the top to 217.
TEST(Windows, RepositioningCentresOnTheMainScreenBelowTheMenuBar) {
  WindowRef window = NewWindow(kDocumentWindowClass, {0, 0, 465, 480});
  ASSERT_EQ(RepositionWindow(window, nullptr, kWindowCenterOnMainScreen), noErr);
  Rect structure{};
  GetWindowBounds(window, kWindowStructureRgn, &structure);
  // The structure is 480 by 487; the screen below the menu bar 1440 by 878.
  EXPECT_TRUE(structure == (Rect{217, 480, 704, 960})) << structure.top << " " << structure.left;

  // The child's structure is 122 high and 100 wide. Inside the parent's structure, 487 by 480 at
  // 217, 480, its top is 217 + 182 = 399, with 182.5 cut down, and its left edge is 480 + 190 =
  // 670.
  WindowRef child = NewWindow(kDocumentWindowClass, {0, 0, 100, 100});
  ASSERT_EQ(RepositionWindow(child, window, kWindowCenterOnParentWindow), noErr);
  GetWindowBounds(child, kWindowStructureRgn, &structure);
  EXPECT_TRUE(structure == (Rect{399, 670, 521, 770})) << structure.top << " " << structure.left;
  // Centring on a parent needs a parent, so a null one is refused just as an unknown method is.
  EXPECT_EQ(RepositionWindow(child, nullptr, kWindowCenterOnParentWindow), paramErr);
  EXPECT_EQ(RepositionWindow(child, nullptr, 99), paramErr);
  DisposeWindow(child);
  DisposeWindow(window);
}

// Follows the update region, the part of the content still to be drawn. GetWindowRegion gives it
// in global coordinates, while the Inval and Valid calls take coordinates local to the content, so
// the numbers differ by the window's corner at 100, 100.
TEST(Windows, ShowingInvalidatesTheContentAndDrawingValidatesIt) {
  WindowRef window = NewWindow();
  RgnHandle update = NewRgn();
  GetWindowRegion(window, kWindowUpdateRgn, update);
  EXPECT_TRUE(EmptyRgn(update));

  ShowWindow(window);
  GetWindowRegion(window, kWindowUpdateRgn, update);
  Rect bounds{};
  EXPECT_TRUE(*GetRegionBounds(update, &bounds) == (Rect{100, 100, 300, 400}));

  // The default handling of the draw event clears the update region; without that the window would
  // go on asking to be drawn.
  EXPECT_EQ(Send(window, kEventWindowDrawContent), noErr);
  GetWindowRegion(window, kWindowUpdateRgn, update);
  EXPECT_TRUE(EmptyRgn(update));

  // In global terms part is 110, 110 to 150, 150. Outside would be 250, 350 to 500, 600 and is cut
  // to end at 300, 400. Middle is 120, 120 to 130, 130 and is taken out of part again.
  const Rect part{10, 10, 50, 50}, outside{150, 250, 400, 500}, middle{20, 20, 30, 30};
  InvalWindowRect(window, &part);
  InvalWindowRect(window, &outside);  // only what lies within the content counts
  ValidWindowRect(window, &middle);
  GetWindowRegion(window, kWindowUpdateRgn, update);
  // The bounds enclose two separate rectangles with a hole in the first, so they alone cannot
  // prove the shape; the point tests below do that.
  EXPECT_TRUE(*GetRegionBounds(update, &bounds) == (Rect{110, 110, 300, 400}));
  EXPECT_FALSE(PtInRgn(Point{125, 125}, update)) << "the validated middle";
  EXPECT_TRUE(PtInRgn(Point{115, 115}, update));
  EXPECT_TRUE(PtInRgn(Point{299, 399}, update));
  // The bottom and right edges lie outside a region: 299, 399 is its last point and 300, 400 is
  // already beyond it.
  EXPECT_FALSE(PtInRgn(Point{300, 400}, update));

  RgnHandle all = NewRgn();
  // Exactly the content area in local coordinates, so validating it empties the update region and
  // invalidating it fills the whole content again.
  const Rect everything{0, 0, 200, 300};
  RectRgn(all, &everything);
  ValidWindowRgn(window, all);
  GetWindowRegion(window, kWindowUpdateRgn, update);
  EXPECT_TRUE(EmptyRgn(update));
  InvalWindowRgn(window, all);
  GetWindowRegion(window, kWindowUpdateRgn, update);
  EXPECT_TRUE(*GetRegionBounds(update, &bounds) == (Rect{100, 100, 300, 400}));

  DisposeRgn(all);
  DisposeRgn(update);
  DisposeWindow(window);
  EXPECT_EQ(platform::live::Count("Region"), 0u);
}

// Two squares that overlap in a strip 5 wide make the three operations tell apart: the union spans
// 0 to 15 across, the difference keeps 0 to 5, and the intersection is 5 to 10.
TEST(Windows, RegionsAddAndSubtractRectangles) {
  RgnHandle a = NewRgn(), b = NewRgn(), result = NewRgn();
  const Rect left{0, 0, 10, 10}, right{0, 5, 10, 15};
  RectRgn(a, &left);
  RectRgn(b, &right);
  Rect bounds{};

  UnionRgn(a, b, result);
  EXPECT_TRUE(*GetRegionBounds(result, &bounds) == (Rect{0, 0, 10, 15}));
  DiffRgn(a, b, result);
  EXPECT_TRUE(*GetRegionBounds(result, &bounds) == (Rect{0, 0, 10, 5}));
  SectRgn(a, b, result);
  EXPECT_TRUE(*GetRegionBounds(result, &bounds) == (Rect{0, 5, 10, 10}));
  // The horizontal distance comes first, although a Rect starts with its vertical coordinate: 100
  // moves left from 5 to 105, and 1000 moves top from 0 to 1000.
  OffsetRgn(result, 100, 1000);
  EXPECT_TRUE(*GetRegionBounds(result, &bounds) == (Rect{1000, 105, 1010, 110}));
  DiffRgn(a, a, result);
  EXPECT_TRUE(EmptyRgn(result));
  EXPECT_TRUE(*GetRegionBounds(result, &bounds) == (Rect{0, 0, 0, 0}));
  // A rectangle whose bottom and right lie before its top and left gives an empty region, not a
  // negative or a swapped one.
  const Rect inverted{10, 10, 0, 0};
  RectRgn(a, &inverted);
  EXPECT_TRUE(EmptyRgn(a));
  for (RgnHandle rgn : {a, b, result}) DisposeRgn(rgn);
  EXPECT_EQ(platform::live::Misuses(), 0u);
}

// A window accepts as its default or cancel button only a control that it owns. The refused
// foreign button must leave the earlier choice in place, which the read after it shows.
TEST(Windows, DefaultAndCancelButtonsBelongToTheWindow) {
  WindowRef window = NewWindow(), other = NewWindow();
  const Rect frame{0, 0, 20, 80};
  ControlRef ok = nullptr, cancel = nullptr, foreign = nullptr;
  CreatePushButtonControl(window, &frame, CFSTR("OK"), &ok);
  CreatePushButtonControl(window, &frame, CFSTR("Cancel"), &cancel);
  CreatePushButtonControl(other, &frame, CFSTR("Elsewhere"), &foreign);

  ASSERT_EQ(SetWindowDefaultButton(window, ok), noErr);
  ASSERT_EQ(SetWindowCancelButton(window, cancel), noErr);
  EXPECT_EQ(SetWindowDefaultButton(window, foreign), paramErr);
  ControlRef read = nullptr;
  GetWindowDefaultButton(window, &read);
  EXPECT_EQ(read, ok);
  GetWindowCancelButton(window, &read);
  EXPECT_EQ(read, cancel);

  // The window must drop its reference when the control dies; otherwise the getter would hand out
  // a dangling one.
  DisposeControl(cancel);
  GetWindowCancelButton(window, &read);
  EXPECT_EQ(read, nullptr) << "a disposed button is no longer the cancel button";
  // Passing null is the way to clear the choice and is not an error, unlike passing another
  // window's button.
  ASSERT_EQ(SetWindowDefaultButton(window, nullptr), noErr);
  GetWindowDefaultButton(window, &read);
  EXPECT_EQ(read, nullptr);
  DisposeWindow(window);
  DisposeWindow(other);
}

// The controls are created in the order in which focus should travel. The push button takes no
// keyboard focus and the hidden field cannot be used, which leaves first, grouped and last.
TEST(Windows, KeyboardFocusGoesOnlyToFieldsAPersonCanUse) {
  WindowRef window = NewWindow();
  const Rect frame{0, 0, 20, 80};
  ControlRef first = nullptr, button = nullptr, group = nullptr, grouped = nullptr, hidden = nullptr, last = nullptr;
  CreateEditUnicodeTextControl(window, &frame, CFSTR(""), false, nullptr, &first);
  CreatePushButtonControl(window, &frame, CFSTR("OK"), &button);
  CreateGroupBoxControl(window, &frame, CFSTR("Options"), true, &group);
  CreateEditUnicodeTextControl(window, &frame, CFSTR(""), false, nullptr, &grouped);
  // Embedding makes the field a child of the group, so that disabling or disposing of the group
  // later reaches the field too.
  EmbedControl(grouped, group);
  CreateEditUnicodeTextControl(window, &frame, CFSTR(""), false, nullptr, &hidden);
  HideControl(hidden);
  CreateEditUnicodeTextControl(window, &frame, CFSTR(""), false, nullptr, &last);

  auto focus = [&] {
    // Starts as the button, which never has focus here, so a null answer must have been written by
    // the call and not left over.
    ControlRef focused = button;
    EXPECT_EQ(GetKeyboardFocus(window, &focused), noErr);
    return focused;
  };
  EXPECT_EQ(focus(), nullptr);
  std::vector<ControlRef> order;
  // Four steps over three usable fields show the wrap: with no focus the first step goes to first,
  // and the fourth comes back to it.
  for (int i = 0; i < 4; ++i) {
    AdvanceKeyboardFocus(window);
    order.push_back(focus());
  }
  EXPECT_THAT(order, ElementsAre(first, grouped, last, first));

  // Focus is on first here, so the next step would normally reach grouped.
  DisableControl(group);
  AdvanceKeyboardFocus(window);
  EXPECT_EQ(focus(), last) << "the field in the disabled group is passed over";
  // Setting focus directly obeys the same rule as advancing, and a refusal leaves the focus where
  // it was.
  EXPECT_EQ(SetKeyboardFocus(window, grouped, kControlEditTextPart), errControlDoesntSupportFocus);
  EXPECT_EQ(SetKeyboardFocus(window, button, kControlButtonPart), errControlDoesntSupportFocus);
  EXPECT_EQ(focus(), last);

  EnableControl(group);
  ASSERT_EQ(SetKeyboardFocus(window, grouped, kControlEditTextPart), noErr);
  EXPECT_EQ(focus(), grouped);
  DisposeControl(group);
  EXPECT_EQ(focus(), nullptr) << "the focused field went with its group";
  // The constant for the next part serves in place of a particular part, so a caller can focus a
  // control without knowing its parts.
  ASSERT_EQ(SetKeyboardFocus(window, last, kControlFocusNextPart), noErr);
  ASSERT_EQ(ClearKeyboardFocus(window), noErr);
  EXPECT_EQ(focus(), nullptr);
  DisposeWindow(window);
}

// Checks the link between window and port in both directions, and that class and attributes come
// back as they were given.
TEST(Windows, ThePortLeadsBackToItsWindow) {
  WindowRef window = NewWindow();
  CGrafPtr port = GetWindowPort(window);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(GetWindowFromPort(port), window);
  WindowClass windowClass = 0;
  WindowAttributes attributes = 0;
  GetWindowClass(window, &windowClass);
  GetWindowAttributes(window, &attributes);
  EXPECT_EQ(windowClass, kDocumentWindowClass);
  EXPECT_EQ(attributes, kWindowCloseBoxAttribute);
  DisposeWindow(window);
  // The port is used only as a value to look up; once the window is gone it must lead to nothing
  // and not to a dead window.
  EXPECT_EQ(GetWindowFromPort(port), nullptr);
}

}  // namespace

// The Window Manager: windows in front-to-back order, each with its event target, root view,
// properties, titles, bounds, invalid area, default and cancel buttons and keyboard focus.
// The front visible non-floating window is the active one; every change of it sends the
// deactivated and activated events.
#pragma once

#include "carbon/Controls.h"
#include "carbon/Events.h"
#include "carbon/QuickDraw.h"
#include "corefoundation/CFBase.h"

typedef UInt32 WindowClass;
typedef UInt32 WindowAttributes;
typedef UInt32 PropertyCreator;
typedef UInt32 PropertyTag;
typedef UInt16 WindowRegionCode;
typedef UInt16 WindowPositionMethod;
typedef UInt32 WindowActivationScope;
typedef struct OpaqueGrafPtr* CGrafPtr;

enum : WindowClass {
  kAlertWindowClass = 1,
  kMovableAlertWindowClass = 2,
  kModalWindowClass = 3,
  kMovableModalWindowClass = 4,
  kFloatingWindowClass = 5,
  kDocumentWindowClass = 6,
  kUtilityWindowClass = 8,
  kPlainWindowClass = 13,
};

enum : WindowAttributes {
  kWindowNoAttributes = 0,
  kWindowCloseBoxAttribute = 1 << 0,
  kWindowHorizontalZoomAttribute = 1 << 1,
  kWindowVerticalZoomAttribute = 1 << 2,
  kWindowFullZoomAttribute = kWindowHorizontalZoomAttribute | kWindowVerticalZoomAttribute,
  kWindowCollapseBoxAttribute = 1 << 3,
  kWindowResizableAttribute = 1 << 4,
  kWindowCompositingAttribute = 1 << 19,
  kWindowStandardHandlerAttribute = 1 << 25,
  kWindowStandardDocumentAttributes =
      kWindowCloseBoxAttribute | kWindowFullZoomAttribute | kWindowCollapseBoxAttribute | kWindowResizableAttribute,
};

enum : WindowRegionCode {
  kWindowStructureRgn = 32,  // the whole window with its frame
  kWindowContentRgn = 33,
  kWindowUpdateRgn = 34,  // the area that needs drawing
};

enum : WindowPositionMethod {
  kWindowCenterOnMainScreen = 1,
  kWindowCenterOnParentWindow = 2,
  kWindowCenterOnParentWindowScreen = 3,
};

enum : WindowActivationScope {
  kWindowActivationScopeNone = 0,
  kWindowActivationScopeIndependent = 1,  // floating and utility windows
  kWindowActivationScopeAll = 2,
};

// The kEventParamAttributes bits of kEventWindowBoundsChanged.
enum : UInt32 {
  kWindowBoundsChangeUserDrag = 1 << 0,
  kWindowBoundsChangeUserResize = 1 << 1,
  kWindowBoundsChangeSizeChanged = 1 << 2,
  kWindowBoundsChangeOriginChanged = 1 << 3,
};

// More parameters of kEventWindowBoundsChanged (typeQDRectangle, content bounds).
enum : EventParamName {
  kEventParamPreviousBounds = 'prct',
  kEventParamCurrentBounds = 'crct',
};

enum : OSStatus {
  errInvalidWindowRef = -5600,
  errWindowPropertyNotFound = -5604,
  errUnrecognizedWindowClass = -5605,
  errCorruptWindowDescription = -5606,
  errWindowRegionCodeInvalid = -30593,
};

// A new hidden window in front of the others, with its root view; the caller disposes it.
OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* contentBounds,
                         WindowRef* outWindow);
// Hides the window (with the activation that follows), sends kEventWindowDispose to it, then
// frees it with its controls and event target.
void DisposeWindow(WindowRef window);
OSStatus GetWindowClass(WindowRef window, WindowClass* outClass);
OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* outAttributes);

void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
// Brings the window to the front of the others, shown or not.
void SelectWindow(WindowRef window);
Boolean IsWindowVisible(WindowRef window);
// All windows, shown or not, front to back.
WindowRef GetWindowList();
WindowRef GetNextWindow(WindowRef window);
WindowRef FrontNonFloatingWindow();
WindowRef ActiveNonFloatingWindow();
OSStatus GetWindowActivationScope(WindowRef inWindow, WindowActivationScope* outScope);

OSStatus RepositionWindow(WindowRef window, WindowRef parentWindow, WindowPositionMethod method);
// Bounds in global coordinates; setting them sends kEventWindowBoundsChanged when they change.
OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode, const Rect* globalBounds);
OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds);

EventTargetRef GetWindowEventTarget(WindowRef inWindow);
CGrafPtr GetWindowPort(WindowRef window);
WindowRef GetWindowFromPort(CGrafPtr port);

OSStatus SetWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag,
                           ByteCount propertySize, const void* propertyBuffer);
// Fails with paramErr, copying nothing, when the buffer is smaller than the property;
// actualSize is set in any case the property exists.
OSStatus GetWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag,
                           ByteCount bufferSize, ByteCount* actualSize, void* propertyBuffer);
OSStatus GetWindowPropertySize(WindowRef window, PropertyCreator creator, PropertyTag tag, ByteCount* size);
OSStatus RemoveWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag);

OSStatus SetWindowTitleWithCFString(WindowRef inWindow, CFStringRef inString);
OSStatus CopyWindowTitleAsCFString(WindowRef inWindow, CFStringRef* outString);
OSStatus SetWindowAlternateTitle(WindowRef inWindow, CFStringRef inTitle);
OSStatus CopyWindowAlternateTitle(WindowRef inWindow, CFStringRef* outTitle);

// The area that needs drawing: these take it in the window's content coordinates. Showing
// a window makes all of its content invalid; the standard handler of
// kEventWindowDrawContent makes it valid again.
OSStatus InvalWindowRgn(WindowRef window, RgnHandle region);
OSStatus InvalWindowRect(WindowRef window, const Rect* bounds);
OSStatus ValidWindowRgn(WindowRef window, RgnHandle region);
OSStatus ValidWindowRect(WindowRef window, const Rect* bounds);
// The structure, content or update region in global coordinates.
OSStatus GetWindowRegion(WindowRef window, WindowRegionCode inRegionCode, RgnHandle ioWinRgn);

// A null control clears the button; a control of another window is refused.
OSStatus SetWindowDefaultButton(WindowRef inWindow, ControlRef inControl);
OSStatus SetWindowCancelButton(WindowRef inWindow, ControlRef inControl);
OSStatus GetWindowDefaultButton(WindowRef inWindow, ControlRef* outControl);
OSStatus GetWindowCancelButton(WindowRef inWindow, ControlRef* outControl);

// Only edit text fields that are visible, enabled and active take the focus.
// kControlFocusNoPart clears it.
OSErr SetKeyboardFocus(WindowRef inWindow, ControlRef inControl, ControlFocusPart inPart);
// Null when no control has the focus.
OSErr GetKeyboardFocus(WindowRef inWindow, ControlRef* outControl);
OSErr ClearKeyboardFocus(WindowRef inWindow);
// The focus moves to the next field that can take it, after the last one back to the first.
OSErr AdvanceKeyboardFocus(WindowRef inWindow);

namespace platform::carbon {

// The one screen, in global coordinates, and the menu bar across its top.
constexpr Rect kMainScreenBounds{0, 0, 900, 1440};
constexpr short kMenuBarHeight = 22;

}  // namespace platform::carbon

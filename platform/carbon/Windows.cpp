/*
 * Keeps the windows in one front-to-back list and sends events when their bounds or activation
 * change or they are disposed of. Showing, hiding and selecting a window end in UpdateActivation,
 * which compares the front shown window with the last active one and tells both about a change.
 * Each window owns its event target, whose fallback is StandardWindowHandler, as well as its root
 * control and invalid region. Public calls test a window with Live before reading it, because the
 * caller's ref may be to a window already disposed of. Events are delivered synchronously, so
 * handlers can call back into these functions before they return.
 */
#include "carbon/Windows.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "corefoundation/CFString.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

// Lives inside its window, so the address of the port identifies the window and is good only as
// long as the window is.
struct OpaqueGrafPtr {
  WindowRef window;
};

// The window owns invalid, root and target, which DisposeWindow gives up. The focus and the two
// buttons are only references to controls.
struct OpaqueWindowPtr {
  WindowClass windowClass = 0;
  WindowAttributes attributes = 0;
  Rect content{};  // global coordinates
  bool visible = false;
  std::string title, alternateTitle;
  // Raw bytes, copied in and out by size; the window does not interpret them.
  std::map<std::pair<PropertyCreator, PropertyTag>, std::vector<UInt8>> properties;
  RgnHandle invalid = nullptr;  // content coordinates
  ControlRef root = nullptr, focus = nullptr, defaultButton = nullptr, cancelButton = nullptr;
  EventTargetRef target = nullptr;
  OpaqueGrafPtr port{};
};

namespace {

constexpr const char* kWindow = "Window";

// The first element is the front window. Hidden and floating windows are in the list too, so code
// looking for the active one has to filter.
std::vector<WindowRef>& FrontToBack() {
  static std::vector<WindowRef> windows;
  return windows;
}

// The window last chosen by UpdateActivation, which is the only place that changes it.
WindowRef activeWindow = nullptr;

// Has to come before any access to the window, because a ref that is not null may still belong to
// a window already deleted.
bool Live(WindowRef window) { return window && platform::live::Use(kWindow, window); }

bool IsFloating(WindowRef window) {
  return window->windowClass == kFloatingWindowClass || window->windowClass == kUtilityWindowClass;
}

// Also the difference between the structure and content bounds. The default covers document,
// movable modal and movable alert windows.
short TitleBarHeight(WindowClass windowClass) {
  switch (windowClass) {
    case kPlainWindowClass:
    case kAlertWindowClass:
    case kModalWindowClass:
      return 0;
    case kFloatingWindowClass:
    case kUtilityWindowClass:
      return 16;
    default:
      return 22;
  }
}

// The structure adds only the title bar above the content, with no borders at the sides or below.
// A document window whose content starts at 100 has a structure that starts at 78.
Rect StructureOf(WindowRef window) {
  Rect r = window->content;
  r.top = static_cast<short>(r.top - TitleBarHeight(window->windowClass));
  return r;
}

// The content moved to the origin, in Rect's order of top, left, bottom, right: {100, 50, 400,
// 650} becomes {0, 0, 300, 600}.
Rect LocalContent(WindowRef window) {
  const Rect& c = window->content;
  return Rect{0, 0, static_cast<short>(c.bottom - c.top), static_cast<short>(c.right - c.left)};
}

// The last two arguments matter only for kEventWindowBoundsChanged, which needs a previous
// rectangle that is not null.
OSStatus SendWindowEvent(WindowRef window, UInt32 kind, UInt32 attributes = 0, const Rect* previous = nullptr) {
  EventRef event = nullptr;
  OSStatus status = CreateEvent(nullptr, kEventClassWindow, kind, GetCurrentEventTime(), kEventAttributeNone, &event);
  if (status != noErr) return status;
  SetEventParameter(event, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
  if (kind == kEventWindowBoundsChanged) {
    SetEventParameter(event, kEventParamAttributes, typeUInt32, sizeof attributes, &attributes);
    SetEventParameter(event, kEventParamPreviousBounds, typeQDRectangle, sizeof *previous, previous);
    // The current bounds are read from the window, so the caller has to store the new ones before
    // sending.
    SetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, sizeof window->content, &window->content);
  }
  // A handler may dispose of the window, so nothing after this line reads it.
  status = SendEventToEventTarget(event, window->target);
  ReleaseEvent(event);
  return status;
}

// The front shown non-floating window becomes the active one.
void UpdateActivation() {
  // Has to run after each change of visibility or order. With A active and B shown in front of it,
  // A is told of its deactivation first, then B of its activation. If the front window stays the
  // same, no event goes out.
  WindowRef front = FrontNonFloatingWindow();
  if (front == activeWindow) return;
  WindowRef previous = activeWindow;
  // Stored before the events, so that handlers see the new active window and a nested call
  // compares against it.
  activeWindow = front;
  if (previous) SendWindowEvent(previous, kEventWindowDeactivated);
  // A handler of the deactivation may have disposed the window that was to be activated.
  if (front && platform::live::IsLive(kWindow, front)) SendWindowEvent(front, kEventWindowActivated);
}

// The default behaviour of a window, given to its event target when the window is created. Other
// kinds of event return eventNotHandledErr.
OSStatus StandardWindowHandler(WindowRef window, EventRef event) {
  if (GetEventClass(event) != kEventClassWindow) return eventNotHandledErr;
  switch (GetEventKind(event)) {
    case kEventWindowClose:
      // The window no longer exists after this, so code that sends a close event must not rely on
      // it afterwards.
      DisposeWindow(window);
      return noErr;
    case kEventWindowDrawContent:
      // Drawing the content counts as bringing all of it up to date.
      SetEmptyRgn(window->invalid);
      return noErr;
    case kEventWindowActivated:
    case kEventWindowDeactivated:
      return noErr;
    default:
      return eventNotHandledErr;
  }
}

// A class added here also needs a place in TitleBarHeight, where it would otherwise get 22, and in
// IsFloating if it floats.
bool IsKnownClass(WindowClass windowClass) {
  switch (windowClass) {
    case kAlertWindowClass:
    case kMovableAlertWindowClass:
    case kModalWindowClass:
    case kMovableModalWindowClass:
    case kFloatingWindowClass:
    case kDocumentWindowClass:
    case kUtilityWindowClass:
    case kPlainWindowClass:
      return true;
    default:
      return false;
  }
}

// Adds the area to the invalid region or takes it away, in content coordinates. Only the record
// changes: no draw event is sent from here.
OSStatus ChangeArea(WindowRef window, RgnHandle area, bool invalidate) {
  if (!Live(window) || !area) return paramErr;
  (invalidate ? UnionRgn : DiffRgn)(window->invalid, area, window->invalid);
  return noErr;
}

// The rectangle goes through a temporary region so that both forms share one rule. The arguments
// are checked before that region is allocated.
OSStatus ChangeArea(WindowRef window, const Rect* bounds, bool invalidate) {
  if (!Live(window) || !bounds) return paramErr;
  RgnHandle area = NewRgn();
  RectRgn(area, bounds);
  ChangeArea(window, area, invalidate);
  DisposeRgn(area);
  return noErr;
}

// Only edit text fields qualify, and only while a person could use them. The kind is left unset at
// first, so it may be read only after GetControlKind has succeeded.
bool CanTakeFocus(ControlRef control) {
  ControlKind kind;
  return GetControlKind(control, &kind) == noErr && kind.kind == kControlKindEditUnicodeText &&
         IsControlVisible(control) && IsControlEnabled(control) && IsControlActive(control);
}

// The order of the result is the order in which AdvanceKeyboardFocus moves. A container that
// cannot take the focus itself is still searched for fields.
void CollectFocusable(ControlRef container, std::vector<ControlRef>& out) {
  UInt16 count = 0;
  CountSubControls(container, &count);
  for (UInt16 i = 1; i <= count; ++i) {
    ControlRef child = nullptr;
    if (GetIndexedSubControl(container, i, &child) != noErr) continue;
    if (CanTakeFocus(child)) out.push_back(child);
    CollectFocusable(child, out);
  }
}

// The member pointer selects the default or the cancel button. A null control clears the field,
// and a control of another window is refused.
OSStatus SetButton(WindowRef window, ControlRef control, ControlRef OpaqueWindowPtr::*button) {
  if (!Live(window)) return paramErr;
  if (control && GetControlOwner(control) != window) return paramErr;
  window->*button = control;
  return noErr;
}

// Reads the focus as well as the two buttons. A field that was never set gives null with noErr, so
// callers have to check the control too.
OSStatus GetButton(WindowRef window, ControlRef* outControl, ControlRef OpaqueWindowPtr::*button) {
  if (!Live(window) || !outControl) return paramErr;
  *outControl = window->*button;
  return noErr;
}

// The caller gets a new string and has to release it. On failure the output is left untouched.
OSStatus CopyString(const std::string& text, CFStringRef* outString) {
  if (!outString) return paramErr;
  platform::faults::InternalUse internal;
  CFStringRef copy = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  if (!copy) return memFullErr;
  *outString = copy;
  return noErr;
}

}  // namespace

// The new window is hidden and first in the list. As it is hidden, the active window does not
// change and no activation event is sent. The output is written only on success.
OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* contentBounds,
                         WindowRef* outWindow) {
  if (auto fault = platform::faults::Check("CreateNewWindow")) return *fault;
  if (!contentBounds || !outWindow) return paramErr;
  if (!IsKnownClass(windowClass)) return errUnrecognizedWindowClass;
  auto* window = new OpaqueWindowPtr;
  window->windowClass = windowClass;
  window->attributes = attributes;
  window->content = *contentBounds;
  window->invalid = NewRgn();
  window->port.window = window;
  // Registered before the window is passed to other calls, since Live turns away a window that is
  // not registered.
  platform::live::Created(kWindow, window);
  // The handler holds a bare pointer to the window, so the target has to be disposed of before the
  // window is deleted.
  window->target = platform::carbon::NewEventTarget(
      GetApplicationEventTarget(), [window](EventRef event) { return StandardWindowHandler(window, event); });
  CreateRootControl(window, &window->root);
  FrontToBack().insert(FrontToBack().begin(), window);
  *outWindow = window;
  return noErr;
}

// The order matters: the window is hidden first, so that activation passes on while it can still
// receive its deactivation. The dispose event comes next, while its controls, properties and
// target still exist. Only then are the parts taken down.
void DisposeWindow(WindowRef window) {
  if (!Live(window)) return;
  HideWindow(window);
  SendWindowEvent(window, kEventWindowDispose);
  DisposeControl(window->root);
  auto& windows = FrontToBack();
  windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
  platform::carbon::DisposeEventTarget(window->target);
  DisposeRgn(window->invalid);
  // From here on Live refuses the ref, so this comes after the last call that needs the window to
  // be live.
  platform::live::Released(kWindow, window);
  delete window;
}

OSStatus GetWindowClass(WindowRef window, WindowClass* outClass) {
  if (!Live(window) || !outClass) return paramErr;
  *outClass = window->windowClass;
  return noErr;
}

OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* outAttributes) {
  if (!Live(window) || !outAttributes) return paramErr;
  *outAttributes = window->attributes;
  return noErr;
}

void ShowWindow(WindowRef window) {
  if (!Live(window) || window->visible) return;
  window->visible = true;
  const Rect all = LocalContent(window);
  // The whole content is marked before the activation events, so their handlers already find it in
  // the update region.
  InvalWindowRect(window, &all);
  UpdateActivation();
}

// The window keeps its place in the list, so showing it again brings it back at the same depth.
void HideWindow(WindowRef window) {
  if (!Live(window) || !window->visible) return;
  window->visible = false;
  UpdateActivation();
}

// A hidden window moves to the front of the list too, but it stays hidden and does not become
// active until it is shown.
void SelectWindow(WindowRef window) {
  if (!Live(window)) return;
  auto& windows = FrontToBack();
  windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
  windows.insert(windows.begin(), window);
  UpdateActivation();
}

Boolean IsWindowVisible(WindowRef window) { return Live(window) && window->visible; }

WindowRef GetWindowList() { return FrontToBack().empty() ? nullptr : FrontToBack().front(); }

WindowRef GetNextWindow(WindowRef window) {
  if (!Live(window)) return nullptr;
  auto& windows = FrontToBack();
  auto found = std::find(windows.begin(), windows.end(), window);
  return found + 1 < windows.end() ? *(found + 1) : nullptr;
}

// Floating windows are passed over, so a palette in front does not take activation from the window
// behind it.
WindowRef FrontNonFloatingWindow() {
  for (WindowRef window : FrontToBack())
    if (window->visible && !IsFloating(window)) return window;
  return nullptr;
}

WindowRef ActiveNonFloatingWindow() { return activeWindow; }

OSStatus GetWindowActivationScope(WindowRef inWindow, WindowActivationScope* outScope) {
  if (!Live(inWindow) || !outScope) return paramErr;
  *outScope = IsFloating(inWindow) ? kWindowActivationScopeIndependent : kWindowActivationScopeAll;
  return noErr;
}

// Centres the structure, title bar included, in the area the method selects. Both screen methods
// use the main screen and do not look at the parent.
OSStatus RepositionWindow(WindowRef window, WindowRef parentWindow, WindowPositionMethod method) {
  if (auto fault = platform::faults::Check("RepositionWindow", window)) return *fault;
  if (!Live(window)) return paramErr;
  Rect around = platform::carbon::kMainScreenBounds;
  // Leaves out the menu bar, so that a window is centred in the space below it.
  around.top = static_cast<short>(around.top + platform::carbon::kMenuBarHeight);
  switch (method) {
    case kWindowCenterOnMainScreen:
    case kWindowCenterOnParentWindowScreen:
      break;
    case kWindowCenterOnParentWindow:
      if (!Live(parentWindow)) return paramErr;
      around = StructureOf(parentWindow);
      break;
    default:
      return paramErr;
  }
  const Rect structure = StructureOf(window);
  const int width = structure.right - structure.left, height = structure.bottom - structure.top;
  // In a parent from 100 to 700, a window 200 wide starts at 100 + (600 - 200) / 2 = 300. A window
  // 700 wide starts at 50, sticking out equally on both sides.
  const int left = around.left + (around.right - around.left - width) / 2;
  const int top = around.top + (around.bottom - around.top - height) / 2;
  const Rect moved{static_cast<short>(top), static_cast<short>(left), static_cast<short>(top + height),
                   static_cast<short>(left + width)};
  // The size stays the same, so handlers are told of a changed origin only, or of nothing if the
  // window was already centred.
  return SetWindowBounds(window, kWindowStructureRgn, &moved);
}

OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode, const Rect* globalBounds) {
  if (auto fault = platform::faults::Check("SetWindowBounds", window)) return *fault;
  if (!Live(window) || !globalBounds) return paramErr;
  // Windows store content bounds, so structure bounds lose the title bar at the top: a document
  // window given a top of 78 gets a content top of 100.
  Rect content = *globalBounds;
  if (regionCode == kWindowStructureRgn)
    content.top = static_cast<short>(content.top + TitleBarHeight(window->windowClass));
  else if (regionCode != kWindowContentRgn)
    return errWindowRegionCodeInvalid;
  const Rect previous = window->content;
  UInt32 changes = 0;
  // Moving one edge can set both bits. Going from {100, 50, 400, 650} to {120, 50, 400, 650}
  // changes the origin and also the height, from 300 to 280.
  if (content.top != previous.top || content.left != previous.left) changes |= kWindowBoundsChangeOriginChanged;
  if (content.bottom - content.top != previous.bottom - previous.top ||
      content.right - content.left != previous.right - previous.left)
    changes |= kWindowBoundsChangeSizeChanged;
  window->content = content;
  // Unchanged bounds send no event, and the status of the handlers does not affect the result.
  if (changes) SendWindowEvent(window, kEventWindowBoundsChanged, changes, &previous);
  return noErr;
}

OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds) {
  if (!Live(window) || !globalBounds) return paramErr;
  if (regionCode == kWindowStructureRgn)
    *globalBounds = StructureOf(window);
  else if (regionCode == kWindowContentRgn)
    *globalBounds = window->content;
  else
    return errWindowRegionCodeInvalid;
  return noErr;
}

EventTargetRef GetWindowEventTarget(WindowRef inWindow) { return Live(inWindow) ? inWindow->target : nullptr; }

CGrafPtr GetWindowPort(WindowRef window) { return Live(window) ? &window->port : nullptr; }

// Compares addresses without reading through the port, so a port whose window is gone gives null.
WindowRef GetWindowFromPort(CGrafPtr port) {
  if (!port) return nullptr;
  for (WindowRef window : FrontToBack())
    if (&window->port == port) return window;
  return nullptr;
}

OSStatus SetWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag,
                           ByteCount propertySize, const void* propertyBuffer) {
  if (auto fault = platform::faults::Check("SetWindowProperty", window)) return *fault;
  if (!Live(window) || (propertySize > 0 && !propertyBuffer)) return paramErr;
  const auto* bytes = static_cast<const UInt8*>(propertyBuffer);
  // Replaces the whole earlier value under this creator and tag. A size of 0 stores an empty
  // property, which still counts as present.
  window->properties[{propertyCreator, propertyTag}].assign(bytes, bytes + propertySize);
  return noErr;
}

OSStatus GetWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag,
                           ByteCount bufferSize, ByteCount* actualSize, void* propertyBuffer) {
  if (auto fault = platform::faults::Check("GetWindowProperty", window)) return *fault;
  if (!Live(window)) return paramErr;
  auto found = window->properties.find({propertyCreator, propertyTag});
  if (found == window->properties.end()) return errWindowPropertyNotFound;
  const std::vector<UInt8>& value = found->second;
  // Reported before the buffer is checked, so a caller whose buffer is too small still learns the
  // size it needs. A value is copied whole or not at all.
  if (actualSize) *actualSize = value.size();
  if (!propertyBuffer) return noErr;
  if (bufferSize < value.size()) return paramErr;
  if (!value.empty()) std::memcpy(propertyBuffer, value.data(), value.size());
  return noErr;
}

// A null buffer turns the shared call into a size query. That call accepts a null size, so it is
// refused here.
OSStatus GetWindowPropertySize(WindowRef window, PropertyCreator creator, PropertyTag tag, ByteCount* size) {
  if (!size) return paramErr;
  return GetWindowProperty(window, creator, tag, 0, size, nullptr);
}

OSStatus RemoveWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag) {
  if (!Live(window)) return paramErr;
  return window->properties.erase({propertyCreator, propertyTag}) ? OSStatus{noErr} : OSStatus{errWindowPropertyNotFound};
}

OSStatus SetWindowTitleWithCFString(WindowRef inWindow, CFStringRef inString) {
  if (!Live(inWindow)) return paramErr;
  inWindow->title = platform::cf::ToUTF8(inString);
  return noErr;
}

OSStatus CopyWindowTitleAsCFString(WindowRef inWindow, CFStringRef* outString) {
  if (!Live(inWindow)) return paramErr;
  return CopyString(inWindow->title, outString);
}

OSStatus SetWindowAlternateTitle(WindowRef inWindow, CFStringRef inTitle) {
  if (!Live(inWindow)) return paramErr;
  inWindow->alternateTitle = platform::cf::ToUTF8(inTitle);
  return noErr;
}

OSStatus CopyWindowAlternateTitle(WindowRef inWindow, CFStringRef* outTitle) {
  if (!Live(inWindow)) return paramErr;
  return CopyString(inWindow->alternateTitle, outTitle);
}

OSStatus InvalWindowRgn(WindowRef window, RgnHandle region) { return ChangeArea(window, region, true); }
OSStatus InvalWindowRect(WindowRef window, const Rect* bounds) { return ChangeArea(window, bounds, true); }
OSStatus ValidWindowRgn(WindowRef window, RgnHandle region) { return ChangeArea(window, region, false); }
OSStatus ValidWindowRect(WindowRef window, const Rect* bounds) { return ChangeArea(window, bounds, false); }

OSStatus GetWindowRegion(WindowRef window, WindowRegionCode inRegionCode, RgnHandle ioWinRgn) {
  if (!Live(window) || !ioWinRgn) return paramErr;
  // Other region codes are answered from the bounds. A code that GetWindowBounds does not know
  // returns its error and leaves the region alone.
  if (inRegionCode != kWindowUpdateRgn) {
    Rect bounds;
    OSStatus status = GetWindowBounds(window, inRegionCode, &bounds);
    if (status == noErr) RectRgn(ioWinRgn, &bounds);
    return status;
  }
  // The invalid area within the content, moved to global coordinates.
  RgnHandle content = NewRgn();
  const Rect local = LocalContent(window);
  RectRgn(content, &local);
  // Callers may invalidate areas outside the content, so the result is clipped. It goes into the
  // caller's region, and the window's own record stays as it is.
  SectRgn(window->invalid, content, ioWinRgn);
  // OffsetRgn takes the horizontal distance first. With the content at top 100, left 50, an
  // invalid {0, 0, 10, 10} becomes {100, 50, 110, 60}.
  OffsetRgn(ioWinRgn, window->content.left, window->content.top);
  DisposeRgn(content);
  return noErr;
}

OSStatus SetWindowDefaultButton(WindowRef inWindow, ControlRef inControl) {
  return SetButton(inWindow, inControl, &OpaqueWindowPtr::defaultButton);
}

OSStatus SetWindowCancelButton(WindowRef inWindow, ControlRef inControl) {
  return SetButton(inWindow, inControl, &OpaqueWindowPtr::cancelButton);
}

OSStatus GetWindowDefaultButton(WindowRef inWindow, ControlRef* outControl) {
  return GetButton(inWindow, outControl, &OpaqueWindowPtr::defaultButton);
}

OSStatus GetWindowCancelButton(WindowRef inWindow, ControlRef* outControl) {
  return GetButton(inWindow, outControl, &OpaqueWindowPtr::cancelButton);
}

// The part only tells clearing from setting and is not stored. No event is sent when the focus
// changes.
OSErr SetKeyboardFocus(WindowRef inWindow, ControlRef inControl, ControlFocusPart inPart) {
  if (!Live(inWindow)) return paramErr;
  if (auto fault = platform::faults::Check("SetKeyboardFocus", inWindow)) return static_cast<OSErr>(*fault);
  if (inPart == kControlFocusNoPart) {
    // Clearing on behalf of a control that does not have the focus succeeds and leaves the focus
    // where it is.
    if (!inControl || inControl == inWindow->focus) inWindow->focus = nullptr;
    return noErr;
  }
  if (GetControlOwner(inControl) != inWindow) return paramErr;
  if (!CanTakeFocus(inControl)) return errControlDoesntSupportFocus;
  inWindow->focus = inControl;
  return noErr;
}

OSErr GetKeyboardFocus(WindowRef inWindow, ControlRef* outControl) {
  if (auto fault = platform::faults::Check("GetKeyboardFocus", inWindow)) return static_cast<OSErr>(*fault);
  return static_cast<OSErr>(GetButton(inWindow, outControl, &OpaqueWindowPtr::focus));
}

OSErr ClearKeyboardFocus(WindowRef inWindow) { return SetKeyboardFocus(inWindow, nullptr, kControlFocusNoPart); }

// With fields A, B and C, the focus goes from B to C and from C back to A. A single field keeps
// it.
OSErr AdvanceKeyboardFocus(WindowRef inWindow) {
  if (!Live(inWindow)) return paramErr;
  if (auto fault = platform::faults::Check("AdvanceKeyboardFocus", inWindow)) return static_cast<OSErr>(*fault);
  std::vector<ControlRef> fields;
  // Collected anew on each call, so fields that were hidden or disabled since are left out.
  CollectFocusable(inWindow->root, fields);
  // Without a focus, or with one on a field that no longer qualifies, this finds nothing and the
  // first field is taken.
  auto current = std::find(fields.begin(), fields.end(), inWindow->focus);
  if (fields.empty())
    inWindow->focus = nullptr;
  else if (current == fields.end() || current + 1 == fields.end())
    inWindow->focus = fields.front();
  else
    inWindow->focus = *(current + 1);
  return noErr;
}

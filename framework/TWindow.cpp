/*
 * Ties an object to one platform window by registering it for kEvents and storing its address as a
 * window property. The Init overloads that load or create a window end in Init(WindowRef), which
 * does both. Events then arrive in HandleEvent, which sorts them by class and kind and calls
 * virtual methods. The member window is the state that everything shares: null means there is no
 * window, and the destructor relies on that to leave alone a window that is already gone or was
 * let go.
 */
#include "TWindow.h"

#include <iterator>

#include "TNib.h"

namespace {

// The window property that leads from a window to its object.
constexpr PropertyCreator kBackPointerCreator = 'hifr';
// Creator and tag together name the property, so setting, reading and removing it must use the
// same pair.
constexpr PropertyTag kBackPointerTag = 'twin';

// The settings dialog's option controls carry this signature; only they reach HandleItemHit.
constexpr OSType kOptionControlSignature = 'OPTG';

}  // namespace

// HandleEvent has a case for each kind listed here. A new case needs an entry as well, or this
// registration never delivers its event, and the bound of 12 must then change both here and in the
// class.
const EventTypeSpec TWindow::kEvents[12] = {
    {kEventClassWindow, kEventWindowClose},
    {kEventClassWindow, kEventWindowActivated},
    {kEventClassWindow, kEventWindowDeactivated},
    {kEventClassWindow, kEventWindowDispose},
    {kEventClassWindow, kEventWindowDrawContent},
    {kEventClassWindow, kEventWindowBoundsChanged},
    {kEventClassWindow, kEventWindowGetIdealSize},
    {kEventClassWindow, kEventWindowGetMinimumSize},
    {kEventClassWindow, kEventWindowGetMaximumSize},
    {kEventClassCommand, kEventCommandProcess},
    {kEventClassCommand, kEventCommandUpdateStatus},
    {kEventClassControl, kEventControlHit},
};

TWindow::TWindow(WindowRef window) : window(nullptr) { Init(window); }

TWindow::TWindow(CFStringRef windowName, CFStringRef nibName) : window(nullptr) { Init(windowName, nibName); }

TWindow::~TWindow() {
  if (window == nullptr) return;
  // The subclass part of the object is already destroyed here, so an event sent during disposal
  // reaches the methods of TWindow and no override.
  DisposeWindow(window);
  // The platform disposed the window's handlers with it, whether or not ('wind', 1005) reached
  // this object: a window whose events could not be registered sends it nothing.
  ForgetEventHandler();
}

OSStatus TWindow::Init(WindowRef newWindow) {
  if (newWindow == nullptr) return paramErr;
  // GetEventTarget derives its answer from this member, so it must hold the window before events
  // are registered.
  window = newWindow;
  OSStatus status = RegisterForEvents(std::size(kEvents), kEvents);
  if (status != noErr) return status;
  // SetWindowProperty copies bytes from the address it is given. Passing the address of this local
  // stores the pointer itself, not the contents of the object. If storing fails, the window stays
  // held and registered, but GetTWindowFromWindowRef finds no object for it.
  TWindow* self = this;
  return SetWindowProperty(window, kBackPointerCreator, kBackPointerTag, sizeof self, &self);
}

OSStatus TWindow::Init(CFStringRef windowName, CFStringRef nibName) {
  // Opened through Init because the constructor that takes a name gives no status. The destructor
  // closes the nib on each of the returns below.
  TNib nib;
  OSStatus status = nib.Init(nibName);
  if (status != noErr) return status;
  WindowRef loaded = nullptr;
  status = nib.CreateWindow(windowName, &loaded);
  if (status != noErr) return status;
  return Init(loaded);
}

OSStatus TWindow::Init(WindowClass windowClass, WindowAttributes attributes, const Rect& bounds) {
  WindowRef created = nullptr;
  OSStatus status = CreateNewWindow(windowClass, attributes, &bounds, &created);
  // Returning here leaves the member window as it was; only Init(WindowRef) replaces it.
  if (status != noErr) return status;
  return Init(created);
}

TWindow* TWindow::GetTWindowFromWindowRef(WindowRef window) {
  TWindow* object = nullptr;
  // The property was stored as a TWindow pointer and must be read back as one; a caller that wants
  // the subclass casts the result afterwards.
  if (GetWindowProperty(window, kBackPointerCreator, kBackPointerTag, sizeof object, nullptr, &object) != noErr) {
    return nullptr;
  }
  return object;
}

// The window outlives the object now, so it must not lead back to it.
void TWindow::SourceWindowDispose() {
  // The removal needs the window, so it comes before the member is cleared. Once that is null, the
  // destructor returns at its first line and the window survives.
  RemoveWindowProperty(window, kBackPointerCreator, kBackPointerTag);
  window = nullptr;
}

OSStatus TWindow::HandleEvent(EventHandlerCallRef callRef, TCarbonEvent& event) {
  UInt32 eventClass = GetEventClass(event.eventRef);
  UInt32 kind = GetEventKind(event.eventRef);
  bool handled = false;
  switch (eventClass) {
    case kEventClassWindow:
      switch (kind) {
        case kEventWindowClose:
          CloseDialog();
          Hide();
          // Claiming the event keeps it from the platform's standard handler, which would dispose
          // the window instead of leaving it hidden.
          handled = true;
          break;
        case kEventWindowActivated:
          // The platform's own activation work runs first, so the override sees its result. The
          // event then counts as handled, because the handlers further down have already had it
          // and must not get it twice.
          CallNextEventHandler(callRef, event.eventRef);
          Activated();
          handled = true;
          break;
        case kEventWindowDeactivated:
          CallNextEventHandler(callRef, event.eventRef);
          Deactivated();
          handled = true;
          break;
        case kEventWindowDrawContent:
          // Calling the next handler first lets the platform draw the content and controls;
          // whatever the override draws lands on top.
          CallNextEventHandler(callRef, event.eventRef);
          Draw();
          handled = true;
          break;
        case kEventWindowDispose:
          // The platform disposes the window's handlers with it.
          CallNextEventHandler(callRef, event.eventRef);
          // Cleared only after the other handlers have run. The destructor then finds null and
          // does not dispose the window a second time. The object itself stays alive and still has
          // to be deleted by its owner.
          window = nullptr;
          ForgetEventHandler();
          handled = true;
          break;
        case kEventWindowBoundsChanged: {
          unsigned long attributes = 0;
          if (event.GetParameter(kEventParamAttributes, &attributes) != noErr) break;
          // The attributes are a set of bits. A change with both the size and the origin bit, such
          // as dragging the left edge, calls Resized alone, so an override that depends on
          // position must look at it there too.
          if (attributes & kWindowBoundsChangeSizeChanged) {
            Resized();
            handled = true;
          } else if (attributes & kWindowBoundsChangeOriginChanged) {
            Moved();
            handled = true;
          }
          break;
        }
        case kEventWindowGetIdealSize:
        case kEventWindowGetMinimumSize:
        case kEventWindowGetMaximumSize: {
          // The kind picks which of the three methods is asked. A result of v 300, h 400 is
          // written into the event; v 300, h 0 stops at the zero test, so nothing is written and
          // the event goes on unhandled.
          Point size = kind == kEventWindowGetIdealSize     ? GetIdealSize()
                       : kind == kEventWindowGetMinimumSize ? GetMinimumSize()
                                                            : GetMaximumSize();
          // An answer that cannot be given leaves the platform's default size, as no preference does.
          handled = size.v != 0 && size.h != 0 && event.SetParameter(kEventParamDimensions, size) == noErr;
          break;
        }
      }
      break;
    case kEventClassCommand:
      handled = RouteCommand(*this, kind, event);
      break;
    case kEventClassControl:
      if (kind == kEventControlHit) {
        ControlRef control = nullptr;
        ControlID id;
        // The order of the tests matters: the control must be fetched before its ID, and the ID
        // before its signature is read. Hits on other controls stay unhandled, so the platform
        // goes on with them. The ID number is narrowed to a short, so option controls need numbers
        // from -32768 to 32767 to arrive unchanged.
        if (GetEventParameter(event.eventRef, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr,
                              &control) == noErr &&
            GetControlID(control, &id) == noErr && id.signature == kOptionControlSignature) {
          HandleItemHit(static_cast<short>(id.id));
          handled = true;
        }
      }
      break;
  }
  // noErr ends the event's journey; eventNotHandledErr passes it on to the next handler.
  return handled ? noErr : OSStatus{eventNotHandledErr};
}

EventTargetRef TWindow::GetEventTarget() { return GetWindowEventTarget(window); }

void TWindow::Show() {
  ShowWindow(window);
  WindowActivationScope scope;
  // Asked after ShowWindow, because showing a window can change which one is active. The scope has
  // no value until the call succeeds, so it is compared last.
  if (ActiveNonFloatingWindow() == window && GetWindowActivationScope(window, &scope) == noErr &&
      scope == kWindowActivationScopeAll) {
    AdvanceKeyboardFocus(window);
  }
}

void TWindow::Hide() { HideWindow(window); }

void TWindow::Close() {
  Hide();
  // The virtual destructor runs the subclass's cleanup and then disposes the window. Neither this
  // method nor its caller may touch the object afterwards.
  delete this;
}

void TWindow::Draw() {}

void TWindow::Activated() {}

void TWindow::Deactivated() {}

void TWindow::Moved() {}

void TWindow::Resized() {}

Point TWindow::GetIdealSize() { return Point{0, 0}; }

Point TWindow::GetMinimumSize() { return Point{0, 0}; }

Point TWindow::GetMaximumSize() { return Point{0, 0}; }

bool TWindow::UpdateCommandStatus(const HICommandExtended& command) {
  if (command.commandID != kHICommandClose) return false;
  // With a null menu the command is looked up from the root menu. An override should pass commands
  // it does not know to this version, or Close loses its enabling.
  EnableMenuCommand(nullptr, kHICommandClose);
  return true;
}

bool TWindow::HandleCommand(const HICommandExtended&) { return false; }

void TWindow::HandleItemHit(short) {}

bool TWindow::CloseDialog() { return false; }

ControlRef TWindow::GetView(const ControlID& id) {
  ControlRef control = nullptr;
  if (GetControlByID(window, &id, &control) != noErr) return nullptr;
  return control;
}

ControlRef TWindow::GetView(OSType signature, SInt32 id) { return GetView(ControlID{signature, id}); }

namespace {

// Turns the null that GetView gives for a missing control into an error code. The action may be a
// platform function or a lambda, as long as its result converts to OSStatus.
template <class Act>
OSStatus ActOnView(ControlRef control, Act act) {
  if (control == nullptr) return errUnknownControl;
  return act(control);
}

}  // namespace

OSStatus TWindow::EnableView(const ControlID& id) { return ActOnView(GetView(id), EnableControl); }

OSStatus TWindow::EnableView(OSType signature, SInt32 id) { return EnableView(ControlID{signature, id}); }

OSStatus TWindow::DisableView(const ControlID& id) { return ActOnView(GetView(id), DisableControl); }

OSStatus TWindow::DisableView(OSType signature, SInt32 id) { return DisableView(ControlID{signature, id}); }

// ShowControl returns nothing, so noErr here says only that the control was found.
OSStatus TWindow::ShowView(const ControlID& id) {
  return ActOnView(GetView(id), [](ControlRef control) {
    ShowControl(control);
    return OSStatus{noErr};
  });
}

OSStatus TWindow::ShowView(OSType signature, SInt32 id) { return ShowView(ControlID{signature, id}); }

OSStatus TWindow::HideView(const ControlID& id) {
  return ActOnView(GetView(id), [](ControlRef control) {
    HideControl(control);
    return OSStatus{noErr};
  });
}

OSStatus TWindow::HideView(OSType signature, SInt32 id) { return HideView(ControlID{signature, id}); }

CGrafPtr TWindow::GetPort() const { return GetWindowPort(window); }

OSStatus TWindow::SetTitle(CFStringRef title) { return SetWindowTitleWithCFString(window, title); }

// The status is dropped, and null comes back when no string was made. Callers must test for that,
// since CFRelease does not accept null.
CFStringRef TWindow::CopyTitle() const {
  CFStringRef title = nullptr;
  CopyWindowTitleAsCFString(window, &title);
  return title;
}

OSStatus TWindow::SetAlternateTitle(CFStringRef title) { return SetWindowAlternateTitle(window, title); }

CFStringRef TWindow::CopyAlternateTitle() const {
  CFStringRef title = nullptr;
  CopyWindowAlternateTitle(window, &title);
  return title;
}

bool TWindow::IsVisible() const { return IsWindowVisible(window); }

void TWindow::Select() { SelectWindow(window); }

OSStatus TWindow::SetBounds(const Rect& bounds) { return SetWindowBounds(window, kWindowStructureRgn, &bounds); }

// Areas are in the window's local coordinates. Invalidating draws nothing at once: it adds the
// area to what the next update redraws, and ValidateArea takes it out again.
OSStatus TWindow::InvalidateArea(RgnHandle region) { return InvalWindowRgn(window, region); }

OSStatus TWindow::InvalidateArea(const Rect& area) { return InvalWindowRect(window, &area); }

OSStatus TWindow::ValidateArea(RgnHandle region) { return ValidWindowRgn(window, region); }

OSStatus TWindow::ValidateArea(const Rect& area) { return ValidWindowRect(window, &area); }

// With the platform's standard window handler, Return and Enter press this button, and Escape
// presses the one given to SetCancelButton.
OSStatus TWindow::SetDefaultButton(ControlRef button) { return SetWindowDefaultButton(window, button); }

OSStatus TWindow::SetCancelButton(ControlRef button) { return SetWindowCancelButton(window, button); }

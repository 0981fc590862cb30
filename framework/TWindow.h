// The base of every window object: it owns one platform window, receives the window's
// events and turns them into operations that a subclass overrides, and offers thin wrappers
// over the window and its controls. Closing the window only hides it.
#pragma once

#include "TEventHandler.h"
#include "carbon/Carbon.h"

class TWindow : public TEventHandler {
 public:
  // Attaches the window; the status is dropped.
  explicit TWindow(WindowRef window);
  // Loads the window from the nib; a failed load leaves the object without a window.
  TWindow(CFStringRef windowName, CFStringRef nibName);
  // Disposes the window if it still holds one.
  ~TWindow() override;

  // paramErr for a null window. Otherwise holds it, registers kEvents (a failure leaves the
  // window held but without events and back-pointer) and marks the window with its object.
  OSStatus Init(WindowRef window);
  // The nib is open only while the window is made.
  OSStatus Init(CFStringRef windowName, CFStringRef nibName);
  OSStatus Init(WindowClass windowClass, WindowAttributes attributes, const Rect& bounds);

  // The object a window was attached to, null for a window without one.
  static TWindow* GetTWindowFromWindowRef(WindowRef window);
  // Lets go of the window without disposing it; the window no longer leads to this object.
  void SourceWindowDispose();

  OSStatus HandleEvent(EventHandlerCallRef callRef, TCarbonEvent& event) override;
  EventTargetRef GetEventTarget() override;

  // Shows the window and, when it is then the active window of the whole application, moves
  // the keyboard focus into it.
  virtual void Show();
  virtual void Hide();
  // Hides the window, then deletes this object, which must have been made with new.
  virtual void Close();
  virtual void Draw();
  virtual void Activated();
  virtual void Deactivated();
  virtual void Moved();
  virtual void Resized();
  // A point with a zero coordinate means no preference.
  virtual Point GetIdealSize();
  virtual Point GetMinimumSize();
  virtual Point GetMaximumSize();
  // Enables the Close command ('clos'); every other command is not handled.
  virtual bool UpdateCommandStatus(const HICommandExtended& command);
  virtual bool HandleCommand(const HICommandExtended& command);
  // A hit on an option control ('OPTG'), with its ID number.
  virtual void HandleItemHit(short id);
  // Called when the close box is clicked, before the window is hidden; its answer is not used.
  virtual bool CloseDialog();

  // The control with the ID, null when the window has none.
  ControlRef GetView(const ControlID& id);
  ControlRef GetView(OSType signature, SInt32 id);
  // Each returns errUnknownControl when the window has no control with the ID.
  OSStatus EnableView(const ControlID& id);
  OSStatus EnableView(OSType signature, SInt32 id);
  OSStatus DisableView(const ControlID& id);
  OSStatus DisableView(OSType signature, SInt32 id);
  OSStatus ShowView(const ControlID& id);
  OSStatus ShowView(OSType signature, SInt32 id);
  OSStatus HideView(const ControlID& id);
  OSStatus HideView(OSType signature, SInt32 id);

  CGrafPtr GetPort() const;
  OSStatus SetTitle(CFStringRef title);
  // A new string that the caller releases.
  CFStringRef CopyTitle() const;
  OSStatus SetAlternateTitle(CFStringRef title);
  CFStringRef CopyAlternateTitle() const;
  bool IsVisible() const;
  void Select();
  // The bounds of the whole window with its frame.
  OSStatus SetBounds(const Rect& bounds);
  OSStatus InvalidateArea(RgnHandle region);
  OSStatus InvalidateArea(const Rect& area);
  OSStatus ValidateArea(RgnHandle region);
  OSStatus ValidateArea(const Rect& area);
  OSStatus SetDefaultButton(ControlRef button);
  OSStatus SetCancelButton(ControlRef button);

  // The window events every window object takes.
  static const EventTypeSpec kEvents[12];

 protected:
  WindowRef window;
};

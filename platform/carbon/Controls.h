// The Control Manager and HIView: the controls of a window by ControlID, embedded in the
// window's root view; their state, values and data.
#pragma once

#include "carbon/Events.h"
#include "carbon/QuickDraw.h"
#include "corefoundation/CFBase.h"

typedef SInt16 ControlPartCode;
typedef ControlPartCode HIViewPartCode;
typedef ControlPartCode ControlFocusPart;
typedef ControlID HIViewID;
// Font styles are not modelled: pass null.
struct ControlFontStyleRec;

struct ControlKind {
  OSType signature;
  OSType kind;
};

enum : OSType {
  kControlKindSignatureApple = 'appl',
  kControlKindUserPane = 'upan',  // the root view
  kControlKindEditUnicodeText = 'eutx',
  kControlKindCheckBox = 'cbox',
  kControlKindPopupButton = 'popb',
  kControlKindPushButton = 'push',
  kControlKindGroupBox = 'grpb',
  kControlKindStaticText = 'stxt',
};

enum : ControlPartCode {
  kControlNoPart = 0,
  kControlEntireControl = 0,
  kControlMenuPart = 2,
  kControlButtonPart = 10,
  kControlCheckBoxPart = 11,
  kControlEditTextPart = 5,
};

enum : ControlFocusPart {
  kControlFocusNoPart = 0,
  kControlFocusNextPart = -1,
};

enum : SInt32 {
  kControlCheckBoxUncheckedValue = 0,
  kControlCheckBoxCheckedValue = 1,
  kControlCheckBoxMixedValue = 2,
};

// The popup button's menu ID when it starts without a menu.
enum : SInt16 { kControlPopupButtonNoMenuID = -12345 };

enum : ResType {
  kControlEditTextTextTag = 'text',     // the text's bytes in UTF-8, without a terminator
  kControlEditTextCFStringTag = 'cfst',  // a CFStringRef: set copies it, get gives a new one
  kControlStaticTextTextTag = 'text',
  kControlStaticTextCFStringTag = 'cfst',
  kControlPopupButtonMenuHandleTag = 'mhan',  // the popup's MenuRef; set retains the new one
  kControlPopupButtonMenuRefTag = 'mhan',
  kControlPopupButtonOwnedMenuRefTag = 'omen',  // set: the popup takes over the caller's reference
};

enum : OSStatus {
  errDataNotSupported = -30581,
  errControlDoesntSupportFocus = -30582,
  errUnknownControl = -30584,
  errInvalidPartCode = -30588,
  errControlIsNotEmbedder = -30590,
  errDataSizeMismatch = -30591,
  errControlHiddenOrDisabled = -30592,
  errCantEmbedIntoSelf = -30594,
  errCantEmbedRoot = -30595,
  errRootAlreadyExists = -30587,
  // This stand-in's own: the embedding would nest controls deeper than kControlMaxNestingDepth.
  errControlNestingTooDeep = -30620,
};

// How many levels of controls a window holds below its root view. Finding and disposing
// controls walk the levels, so their depth is bounded.
enum : int { kControlMaxNestingDepth = 32 };

// Each new control is embedded in the window's root view and starts visible, enabled and
// active with ControlID {0, 0} and command 0.
OSStatus CreatePushButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title, ControlRef* outControl);
OSStatus CreateCheckBoxControl(WindowRef window, const Rect* boundsRect, CFStringRef title, SInt32 initialValue,
                               Boolean autoToggle, ControlRef* outControl);
// The popup starts with an empty menu of its own with the given ID, or with none for
// kControlPopupButtonNoMenuID. Its title is drawn in the first titleWidth pixels of its
// bounds, left of the menu part; variable width and the title's justification and style are
// not modelled.
OSStatus CreatePopupButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title, SInt16 menuID,
                                  Boolean variableWidth, SInt16 titleWidth, SInt16 titleJustification,
                                  Style titleStyle, ControlRef* outControl);
OSStatus CreateEditUnicodeTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text, Boolean isPassword,
                                      const ControlFontStyleRec* style, ControlRef* outControl);
OSStatus CreateStaticTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text,
                                 const ControlFontStyleRec* style, ControlRef* outControl);
OSStatus CreateGroupBoxControl(WindowRef window, const Rect* boundsRect, CFStringRef title, Boolean primary,
                               ControlRef* outControl);
// Disposes the control with every control embedded in it.
void DisposeControl(ControlRef theControl);

// The window's root view, which every other control of the window is embedded in. The
// Window Manager makes it with the window.
OSStatus CreateRootControl(WindowRef inWindow, ControlRef* outControl);
OSStatus GetRootControl(WindowRef inWindow, ControlRef* outControl);
HIViewRef HIViewGetRoot(WindowRef inWindow);
// The root view and group boxes embed other controls; bounds stay in window coordinates.
// errControlNestingTooDeep when a control, or one inside it, would lie deeper than
// kControlMaxNestingDepth levels below the root view.
OSStatus EmbedControl(ControlRef inControl, ControlRef inContainer);
OSStatus GetSuperControl(ControlRef inControl, ControlRef* outParent);
OSStatus CountSubControls(ControlRef inControl, UInt16* outNumChildren);
// Children from 1, in the order they were embedded.
OSStatus GetIndexedSubControl(ControlRef inControl, UInt16 inIndex, ControlRef* outSubControl);
WindowRef GetControlOwner(ControlRef inControl);

OSStatus SetControlID(ControlRef inControl, const ControlID* inID);
OSStatus GetControlID(ControlRef inControl, ControlID* outID);
// The first control with the ID in the window, searched depth first from the root.
OSStatus GetControlByID(WindowRef inWindow, const ControlID* inID, ControlRef* outControl);
OSStatus HIViewFindByID(HIViewRef inStartView, HIViewID inID, HIViewRef* outControl);
OSStatus GetControlKind(ControlRef inControl, ControlKind* outControlKind);
OSStatus SetControlCommandID(ControlRef inControl, UInt32 inCommandID);
OSStatus GetControlCommandID(ControlRef inControl, UInt32* outCommandID);
OSStatus SetControlTitleWithCFString(ControlRef inControl, CFStringRef inString);
OSStatus CopyControlTitleAsCFString(ControlRef inControl, CFStringRef* outString);
void SetControlBounds(ControlRef theControl, const Rect* bounds);
Rect* GetControlBounds(ControlRef theControl, Rect* bounds);

// Visibility, enabling and activation: each control keeps its own setting, and a control
// is visible (enabled, active) only when every container around it is too.
void ShowControl(ControlRef inControl);
void HideControl(ControlRef inControl);
OSStatus EnableControl(ControlRef inControl);
OSStatus DisableControl(ControlRef inControl);
OSStatus ActivateControl(ControlRef inControl);
OSStatus DeactivateControl(ControlRef inControl);
Boolean IsControlVisible(ControlRef inControl);
Boolean IsControlEnabled(ControlRef inControl);
Boolean IsControlActive(ControlRef inControl);
// The control's own settings, whatever its containers' are.
Boolean HIViewIsLatentlyVisible(HIViewRef inView);
Boolean HIViewIsEnabled(HIViewRef inView, Boolean* outIsLatent);
Boolean HIViewIsActive(HIViewRef inView, Boolean* outIsLatent);

// Values are kept within the control's range: 0 to 1 for a push button, 0 to 2 for a
// checkbox (2 is mixed), 1 to the item count for a popup button (0 while its menu is empty
// or missing), 0 for the others.
SInt32 GetControl32BitValue(ControlRef theControl);
void SetControl32BitValue(ControlRef theControl, SInt32 newValue);
SInt32 GetControl32BitMinimum(ControlRef theControl);
SInt32 GetControl32BitMaximum(ControlRef theControl);
SInt16 GetControlValue(ControlRef theControl);
void SetControlValue(ControlRef theControl, SInt16 newValue);

// Never writes more than inBufferSize bytes; text that does not fit is cut, and
// outActualSize tells the whole size. A null buffer only asks for the size.
OSStatus GetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size inBufferSize,
                        void* inBuffer, Size* outActualSize);
OSStatus SetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size inSize,
                        const void* inData);
OSStatus GetControlDataSize(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size* outMaxSize);

// A control's events go on to its container, and from the root view to the window.
EventTargetRef GetControlEventTarget(ControlRef inControl);

// A click on the control, as the mouse would give it: a checkbox that toggles itself
// toggles, an edit text field takes the keyboard focus (a popup button keeps the value it
// has: the chosen item is set first); then ('cntl', 1, kEventControlHit) goes to the
// control's target and, when the control has a command, ('cmds', 1) from the control.
// inPartToClick is the control's part or kControlEntireControl. A control that is hidden,
// disabled or inactive does not respond; a static text or group box has no part to click.
OSStatus HIViewSimulateClick(HIViewRef inView, HIViewPartCode inPartToClick, UInt32 inModifiers,
                             ControlPartCode* outPartClicked);

namespace platform::carbon {

// How much of a popup button's bounds its title takes at the left, within the bounds; 0 for
// a popup without a title width and for the other kinds.
SInt16 PopupTitleWidth(ControlRef control);

}  // namespace platform::carbon

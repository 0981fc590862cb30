/*
 * Keeps the controls of each window as a tree under one root view and implements the calls that
 * build, query, change, click and dispose them. A window needs CreateRootControl first: new
 * controls are attached to its root, and EmbedControl may then move them deeper. Event targets are
 * chained along the same tree, so the parent of a control's target is its container's, and the
 * root's parent is the window's. Visible, enabled and active are stored per control and combined
 * with the containers' flags when asked. Public calls check that a control is live before using
 * it.
 */
#include "carbon/Controls.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "carbon/Menus.h"
#include "carbon/Windows.h"
#include "corefoundation/CFString.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

// One control of whichever kind; fields that belong to other kinds keep their defaults. The
// control owns its event target, its menu reference and its children, which DisposeControl gives
// up in one go.
struct OpaqueControlRef {
  OpaqueControlRef(WindowRef inOwner, OSType inKind) : owner(inOwner), kind(inKind) {}

  WindowRef owner;
  OSType kind;
  // Null for the root view alone, which is how the other functions recognise it.
  ControlRef container = nullptr;
  std::vector<ControlRef> children;
  ControlID id{0, 0};
  // 0 means no command, and a click then sends just the hit event.
  UInt32 command = 0;
  std::string title;
  SInt16 titleWidth = 0;  // of a popup button: its title's share of the bounds, at the left
  std::string text;  // of an edit or static text, in UTF-8
  // As last stored; for a popup it may lie outside the present range, so read it through ValueOf.
  SInt32 value = 0;
  // The control's own settings. A container's setting is not copied into its children but looked
  // up by Effective.
  bool visible = true, enabled = true, active = true;
  bool autoToggle = false;
  MenuRef menu = nullptr;  // of a popup button; one reference held
  Rect bounds{};
  EventTargetRef target = nullptr;
};

namespace {

constexpr const char* kControl = "Control";
constexpr const char* kWindow = "Window";

// One root per window. The map is built on first use, and an entry stays until the root itself is
// disposed.
std::map<WindowRef, ControlRef>& Roots() {
  static std::map<WindowRef, ControlRef> roots;
  return roots;
}

// The null test comes first, so the registry is not asked about a null pointer.
bool Live(ControlRef control) { return control && platform::live::Use(kControl, control); }

bool IsTextKind(OSType kind) { return kind == kControlKindEditUnicodeText || kind == kControlKindStaticText; }

bool IsEmbedder(OSType kind) { return kind == kControlKindUserPane || kind == kControlKindGroupBox; }

// Both ends are inclusive, and minimum must not exceed maximum, because std::clamp requires that.
struct Range {
  SInt32 minimum, maximum;
};

Range RangeOf(ControlRef control) {
  switch (control->kind) {
    case kControlKindPushButton:
      return {0, 1};
    case kControlKindCheckBox:
      return {0, kControlCheckBoxMixedValue};
    case kControlKindPopupButton: {
      // Counted anew on each call, since items may come and go after the control was made. Five
      // items give 1 to 5; an empty or missing menu gives 0 to 0.
      const SInt32 count = control->menu ? CountMenuItems(control->menu) : 0;
      return {count > 0 ? 1 : 0, count};
    }
    default:
      return {0, 0};
  }
}

// The range of a popup follows its menu, so the value is kept within the range on every read.
SInt32 ValueOf(ControlRef control) {
  // The stored value is left as it is: with 5 stored and a menu cut to three items this returns 3,
  // and 5 again once the menu has grown back.
  const Range range = RangeOf(control);
  return std::clamp(control->value, range.minimum, range.maximum);
}

void SetText(ControlRef control, CFStringRef text) { control->text = platform::cf::ToUTF8(text); }

// An edit text field appends the typed character, or takes the last one away for Delete,
// when no handler consumed the key.
OSStatus EditTextStandardHandler(ControlRef control, EventRef event) {
  const UInt32 kind = GetEventKind(event);
  // Returning eventNotHandledErr for key releases and other events leaves them unconsumed.
  if (GetEventClass(event) != kEventClassKeyboard || (kind != kEventRawKeyDown && kind != kEventRawKeyRepeat))
    return eventNotHandledErr;
  char character = 0;
  if (GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &character) != noErr)
    return eventNotHandledErr;
  const auto byte = static_cast<unsigned char>(character);
  if (byte == 0x08) {
    // Takes away one whole UTF-8 character. Continuation bytes have the form 10xxxxxx and go
    // first, then the lead byte: for C3 A9 the loop drops A9 and the last step drops C3. On an
    // empty text nothing changes, yet the key still counts as handled.
    std::string& text = control->text;
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
    return noErr;
  }
  // The keyboard gives ASCII; other character codes are left to the handlers.
  if (byte < 0x20 || byte >= 0x7F) return eventNotHandledErr;
  control->text += character;
  return noErr;
}

// Shared by the creation functions for everything but the root. The control starts as the last
// child of the window's root, with its target's parent set to the root's target. On failure
// nothing is created and outControl is not written.
OSStatus NewControl(WindowRef window, const Rect* bounds, OSType kind, CFStringRef title, ControlRef* outControl) {
  ControlRef root = nullptr;
  if (!window || !outControl || !bounds) return paramErr;
  if (GetRootControl(window, &root) != noErr) return errInvalidWindowRef;
  auto* control = new OpaqueControlRef(window, kind);
  control->bounds = *bounds;
  control->title = platform::cf::ToUTF8(title);
  // Registered before the pointer is handed out, since the public calls refuse a control that is
  // not live.
  platform::live::Created(kControl, control);
  control->target = platform::carbon::NewEventTarget(GetControlEventTarget(root));
  control->container = root;
  root->children.push_back(control);
  *outControl = control;
  return noErr;
}

// Depth first, with the start itself tested before its children, so of several controls sharing an
// ID the earliest in tree order wins. IDs begin as {0, 0}; a search for that pair stops at the
// first control that was given no other.
ControlRef FindByID(ControlRef start, const ControlID& id) {
  if (start->id.signature == id.signature && start->id.id == id.id) return start;
  for (ControlRef child : start->children)
    if (ControlRef found = FindByID(child, id)) return found;
  return nullptr;
}

// Levels above the control up to the root view, which is at level 0.
int LevelOf(ControlRef control) {
  int level = 0;
  for (ControlRef up = control->container; up; up = up->container) ++level;
  return level;
}

// Levels of controls inside the control; 0 when it holds none.
int LevelsInside(ControlRef control) {
  int levels = 0;
  for (ControlRef child : control->children) levels = std::max(levels, 1 + LevelsInside(child));
  return levels;
}

// Clears the window's references to a control that is about to be deleted: keyboard focus, default
// button and cancel button. Each is compared first, so that disposing one control does not take
// these roles from another.
void Forget(ControlRef control) {
  const WindowRef window = control->owner;
  ControlRef held = nullptr;
  const platform::faults::InternalUse internal;  // the window's own bookkeeping
  if (GetKeyboardFocus(window, &held) == noErr && held == control) ClearKeyboardFocus(window);
  if (GetWindowDefaultButton(window, &held) == noErr && held == control) SetWindowDefaultButton(window, nullptr);
  if (GetWindowCancelButton(window, &held) == noErr && held == control) SetWindowCancelButton(window, nullptr);
}

}  // namespace

OSStatus CreatePushButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title, ControlRef* outControl) {
  // A result from Check is returned as it is, before a control exists or outControl is written;
  // the other creation functions begin the same way.
  if (auto fault = platform::faults::Check("CreatePushButtonControl", window)) return *fault;
  return NewControl(window, boundsRect, kControlKindPushButton, title, outControl);
}

OSStatus CreateCheckBoxControl(WindowRef window, const Rect* boundsRect, CFStringRef title, SInt32 initialValue,
                               Boolean autoToggle, ControlRef* outControl) {
  if (auto fault = platform::faults::Check("CreateCheckBoxControl", window)) return *fault;
  OSStatus status = NewControl(window, boundsRect, kControlKindCheckBox, title, outControl);
  if (status != noErr) return status;
  (*outControl)->autoToggle = autoToggle;
  // Goes through the setter to bring the initial value into the range from 0 to the mixed value.
  SetControl32BitValue(*outControl, initialValue);
  return noErr;
}

OSStatus CreatePopupButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title, SInt16 menuID,
                                  Boolean, SInt16 titleWidth, SInt16, Style, ControlRef* outControl) {
  if (auto fault = platform::faults::Check("CreatePopupButtonControl", window)) return *fault;
  // The menu is made before the control, so a failure here leaves nothing in the window to undo.
  // Should NewControl fail afterwards, the menu's reference is given back. With
  // kControlPopupButtonNoMenuID the popup starts without a menu, to be supplied through
  // SetControlData. The starting value of 1 reads as 0 until the menu has items, then selects the
  // first.
  MenuRef menu = nullptr;
  if (menuID != kControlPopupButtonNoMenuID) {
    OSStatus status = CreateNewMenu(menuID, 0, &menu);
    if (status != noErr) return status;
  }
  OSStatus status = NewControl(window, boundsRect, kControlKindPopupButton, title, outControl);
  if (status != noErr) {
    if (menu) ReleaseMenu(menu);
    return status;
  }
  (*outControl)->menu = menu;
  (*outControl)->titleWidth = titleWidth;
  (*outControl)->value = 1;
  return noErr;
}

OSStatus CreateEditUnicodeTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text, Boolean,
                                      const ControlFontStyleRec*, ControlRef* outControl) {
  if (auto fault = platform::faults::Check("CreateEditUnicodeTextControl", window)) return *fault;
  OSStatus status = NewControl(window, boundsRect, kControlKindEditUnicodeText, nullptr, outControl);
  if (status != noErr) return status;
  ControlRef control = *outControl;
  SetText(control, text);
  // The lambda keeps a bare pointer to the control, so the target must not outlive it;
  // DisposeControl therefore disposes the target before deleting the control.
  platform::carbon::SetStandardHandler(control->target,
                                       [control](EventRef event) { return EditTextStandardHandler(control, event); });
  return noErr;
}

OSStatus CreateStaticTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text,
                                 const ControlFontStyleRec*, ControlRef* outControl) {
  if (auto fault = platform::faults::Check("CreateStaticTextControl", window)) return *fault;
  OSStatus status = NewControl(window, boundsRect, kControlKindStaticText, nullptr, outControl);
  if (status == noErr) SetText(*outControl, text);
  return status;
}

OSStatus CreateGroupBoxControl(WindowRef window, const Rect* boundsRect, CFStringRef title, Boolean,
                               ControlRef* outControl) {
  if (auto fault = platform::faults::Check("CreateGroupBoxControl", window)) return *fault;
  return NewControl(window, boundsRect, kControlKindGroupBox, title, outControl);
}

// Disposes the control with everything inside it, children first. Each child removes itself from
// this children list, which is why the loop looks at the back anew instead of iterating. A control
// that is null or no longer live is ignored.
void DisposeControl(ControlRef theControl) {
  if (!Live(theControl)) return;
  while (!theControl->children.empty()) DisposeControl(theControl->children.back());
  // Must come before the delete, while the window can still be asked which controls it holds.
  Forget(theControl);
  if (ControlRef container = theControl->container) {
    auto& siblings = container->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), theControl), siblings.end());
  } else {
    // Without a container this is the root; dropping its entry lets CreateRootControl succeed for
    // the window again.
    Roots().erase(theControl->owner);
  }
  platform::carbon::DisposeEventTarget(theControl->target);
  if (theControl->menu) ReleaseMenu(theControl->menu);
  platform::live::Released(kControl, theControl);
  delete theControl;
}

OSStatus CreateRootControl(WindowRef inWindow, ControlRef* outControl) {
  if (!inWindow || !outControl || !platform::live::Use(kWindow, inWindow)) return paramErr;
  if (Roots().count(inWindow)) return errRootAlreadyExists;
  // The root is a user pane, a kind IsEmbedder accepts, so controls can also be moved back to the
  // top level with EmbedControl.
  auto* root = new OpaqueControlRef(inWindow, kControlKindUserPane);
  platform::live::Created(kControl, root);
  root->target = platform::carbon::NewEventTarget(GetWindowEventTarget(inWindow));
  Roots()[inWindow] = root;
  *outControl = root;
  return noErr;
}

OSStatus GetRootControl(WindowRef inWindow, ControlRef* outControl) {
  if (!outControl) return paramErr;
  auto found = Roots().find(inWindow);
  if (found == Roots().end()) return errInvalidWindowRef;
  *outControl = found->second;
  return noErr;
}

HIViewRef HIViewGetRoot(WindowRef inWindow) {
  ControlRef root = nullptr;
  GetRootControl(inWindow, &root);
  // Stays null when the window has no root, because GetRootControl writes its output on success
  // alone.
  return root;
}

// Moves a control, with its whole subtree, to the end of another container's children. Every check
// precedes the first change, so a refused call leaves the tree as it was.
OSStatus EmbedControl(ControlRef inControl, ControlRef inContainer) {
  if (!Live(inControl) || !Live(inContainer)) return paramErr;
  if (!inControl->container) return errCantEmbedRoot;
  if (!IsEmbedder(inContainer->kind)) return errControlIsNotEmbedder;
  if (inContainer->owner != inControl->owner) return paramErr;
  // The walk begins at the container itself, so it catches both embedding a control in itself and
  // embedding it in one of its descendants; either would make a cycle that the upward walks never
  // leave.
  for (ControlRef up = inContainer; up; up = up->container)
    if (up == inControl) return errCantEmbedIntoSelf;
  // The sum is the level the deepest moved control would reach. With the container at level 2 and
  // one level of controls inside the moved one, it is 2 + 1 + 1 = 4.
  if (LevelOf(inContainer) + 1 + LevelsInside(inControl) > kControlMaxNestingDepth) return errControlNestingTooDeep;
  auto& siblings = inControl->container->children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), inControl), siblings.end());
  inContainer->children.push_back(inControl);
  inControl->container = inContainer;
  // The target's parent has to follow the tree, or unhandled events would keep going to the old
  // container.
  platform::carbon::SetEventTargetParent(inControl->target, inContainer->target);
  return noErr;
}

OSStatus GetSuperControl(ControlRef inControl, ControlRef* outParent) {
  if (!Live(inControl) || !outParent) return paramErr;
  if (!inControl->container) return errUnknownControl;
  *outParent = inControl->container;
  return noErr;
}

OSStatus CountSubControls(ControlRef inControl, UInt16* outNumChildren) {
  if (!Live(inControl) || !outNumChildren) return paramErr;
  *outNumChildren = static_cast<UInt16>(inControl->children.size());
  return noErr;
}

OSStatus GetIndexedSubControl(ControlRef inControl, UInt16 inIndex, ControlRef* outSubControl) {
  if (!Live(inControl) || !outSubControl) return paramErr;
  // Indexes count from 1, in the order of embedding: index 1 is children[0], and 0 is refused.
  if (inIndex < 1 || inIndex > inControl->children.size()) return errUnknownControl;
  *outSubControl = inControl->children[inIndex - 1];
  return noErr;
}

WindowRef GetControlOwner(ControlRef inControl) { return Live(inControl) ? inControl->owner : nullptr; }

OSStatus SetControlID(ControlRef inControl, const ControlID* inID) {
  if (!Live(inControl) || !inID) return paramErr;
  inControl->id = *inID;
  return noErr;
}

OSStatus GetControlID(ControlRef inControl, ControlID* outID) {
  if (auto fault = platform::faults::Check("GetControlID", inControl)) return *fault;
  if (!Live(inControl) || !outID) return paramErr;
  *outID = inControl->id;
  return noErr;
}

OSStatus GetControlByID(WindowRef inWindow, const ControlID* inID, ControlRef* outControl) {
  if (!inID || !outControl) return paramErr;
  // A window without a root gives a null start view, which HIViewFindByID rejects.
  return HIViewFindByID(HIViewGetRoot(inWindow), *inID, outControl);
}

OSStatus HIViewFindByID(HIViewRef inStartView, HIViewID inID, HIViewRef* outControl) {
  if (auto fault = platform::faults::Check("HIViewFindByID", inStartView)) return *fault;
  if (!Live(inStartView) || !outControl) return paramErr;
  ControlRef found = FindByID(inStartView, inID);
  if (!found) return errUnknownControl;
  *outControl = found;
  return noErr;
}

OSStatus GetControlKind(ControlRef inControl, ControlKind* outControlKind) {
  if (!Live(inControl) || !outControlKind) return paramErr;
  *outControlKind = ControlKind{kControlKindSignatureApple, inControl->kind};
  return noErr;
}

OSStatus SetControlCommandID(ControlRef inControl, UInt32 inCommandID) {
  if (!Live(inControl)) return paramErr;
  inControl->command = inCommandID;
  return noErr;
}

OSStatus GetControlCommandID(ControlRef inControl, UInt32* outCommandID) {
  if (!Live(inControl) || !outCommandID) return paramErr;
  *outCommandID = inControl->command;
  return noErr;
}

OSStatus SetControlTitleWithCFString(ControlRef inControl, CFStringRef inString) {
  if (!Live(inControl)) return paramErr;
  inControl->title = platform::cf::ToUTF8(inString);
  return noErr;
}

OSStatus CopyControlTitleAsCFString(ControlRef inControl, CFStringRef* outString) {
  if (!Live(inControl) || !outString) return paramErr;
  platform::faults::InternalUse internal;
  // The caller receives a newly created string and has to release it.
  CFStringRef title = CFStringCreateWithCString(nullptr, inControl->title.c_str(), kCFStringEncodingUTF8);
  if (!title) return memFullErr;
  *outString = title;
  return noErr;
}

void SetControlBounds(ControlRef theControl, const Rect* bounds) {
  if (Live(theControl) && bounds) theControl->bounds = *bounds;
}

Rect* GetControlBounds(ControlRef theControl, Rect* bounds) {
  // For a control that is not live the caller gets an empty rectangle, not leftover contents.
  if (bounds) *bounds = Live(theControl) ? theControl->bounds : Rect{};
  return bounds;
}

void ShowControl(ControlRef inControl) {
  // Changes the own flag only; the control still does not count as visible while a container is
  // hidden.
  if (Live(inControl)) inControl->visible = true;
}

void HideControl(ControlRef inControl) {
  if (Live(inControl)) inControl->visible = false;
}

OSStatus EnableControl(ControlRef inControl) {
  if (!Live(inControl)) return paramErr;
  inControl->enabled = true;
  return noErr;
}

OSStatus DisableControl(ControlRef inControl) {
  if (!Live(inControl)) return paramErr;
  inControl->enabled = false;
  return noErr;
}

OSStatus ActivateControl(ControlRef inControl) {
  if (!Live(inControl)) return paramErr;
  inControl->active = true;
  return noErr;
}

OSStatus DeactivateControl(ControlRef inControl) {
  if (!Live(inControl)) return paramErr;
  inControl->active = false;
  return noErr;
}

namespace {

// The control's own setting, and every container's around it.
template <bool OpaqueControlRef::*flag>
bool Effective(ControlRef control) {
  // Ends after the root, so clearing the flag on the root view turns it off for the whole window.
  for (ControlRef each = control; each; each = each->container)
    if (!(each->*flag)) return false;
  return true;
}

}  // namespace

Boolean IsControlVisible(ControlRef inControl) {
  return Live(inControl) && Effective<&OpaqueControlRef::visible>(inControl);
}

Boolean IsControlEnabled(ControlRef inControl) {
  return Live(inControl) && Effective<&OpaqueControlRef::enabled>(inControl);
}

Boolean IsControlActive(ControlRef inControl) {
  return Live(inControl) && Effective<&OpaqueControlRef::active>(inControl);
}

// Asks for the own flag alone, so it can be true where IsControlVisible is false.
Boolean HIViewIsLatentlyVisible(HIViewRef inView) { return Live(inView) && inView->visible; }

Boolean HIViewIsEnabled(HIViewRef inView, Boolean* outIsLatent) {
  if (!Live(inView)) return false;
  // Own setting and effective state may differ: an enabled control in a disabled group box stores
  // true here and returns false. If the view is not live, outIsLatent is not written.
  if (outIsLatent) *outIsLatent = inView->enabled;
  return Effective<&OpaqueControlRef::enabled>(inView);
}

Boolean HIViewIsActive(HIViewRef inView, Boolean* outIsLatent) {
  if (!Live(inView)) return false;
  if (outIsLatent) *outIsLatent = inView->active;
  return Effective<&OpaqueControlRef::active>(inView);
}

SInt32 GetControl32BitValue(ControlRef theControl) { return Live(theControl) ? ValueOf(theControl) : 0; }

void SetControl32BitValue(ControlRef theControl, SInt32 newValue) {
  if (!Live(theControl)) return;
  const Range range = RangeOf(theControl);
  // The value is cut to the range of this moment, so a popup's menu must be filled before an item
  // is chosen: setting 4 on an empty menu stores 0, which reads as 1 after items are added.
  theControl->value = std::clamp(newValue, range.minimum, range.maximum);
}

SInt32 GetControl32BitMinimum(ControlRef theControl) { return Live(theControl) ? RangeOf(theControl).minimum : 0; }

SInt32 GetControl32BitMaximum(ControlRef theControl) { return Live(theControl) ? RangeOf(theControl).maximum : 0; }

SInt16 GetControlValue(ControlRef theControl) {
  constexpr SInt32 kLow = std::numeric_limits<SInt16>::min(), kHigh = std::numeric_limits<SInt16>::max();
  // Limits the value to 16 bits instead of letting the cast wrap: 40000 becomes 32767.
  return static_cast<SInt16>(std::clamp(GetControl32BitValue(theControl), kLow, kHigh));
}

void SetControlValue(ControlRef theControl, SInt16 newValue) { SetControl32BitValue(theControl, newValue); }

namespace {

// Where the data of a tag lives, for the kinds that have it.
enum class Data { kNone, kText, kTextString, kMenu };

// Decides by kind and tag together; a tag that does not suit the kind gives kNone, which callers
// report as errDataNotSupported.
Data DataOf(ControlRef control, ResType tag) {
  if (IsTextKind(control->kind)) {
    if (tag == kControlEditTextTextTag) return Data::kText;
    if (tag == kControlEditTextCFStringTag) return Data::kTextString;
  }
  if (control->kind == kControlKindPopupButton &&
      (tag == kControlPopupButtonMenuRefTag || tag == kControlPopupButtonOwnedMenuRefTag))
    return Data::kMenu;
  return Data::kNone;
}

// In bytes. For the string and the menu this is the size of the reference itself, not of what it
// refers to.
Size SizeOf(ControlRef control, Data data) {
  switch (data) {
    case Data::kText:
      return static_cast<Size>(control->text.size());
    case Data::kTextString:
      return sizeof(CFStringRef);
    case Data::kMenu:
      return sizeof(MenuRef);
    case Data::kNone:
      break;
  }
  return 0;
}

}  // namespace

OSStatus GetControlData(ControlRef inControl, ControlPartCode, ResType inTagName, Size inBufferSize, void* inBuffer,
                        Size* outActualSize) {
  if (auto fault = platform::faults::Check("GetControlData", inControl)) return *fault;
  if (!Live(inControl) || inBufferSize < 0) return paramErr;
  const Data data = DataOf(inControl, inTagName);
  if (data == Data::kNone) return errDataNotSupported;
  const Size size = SizeOf(inControl, data);
  // Stored before the buffer is looked at, so a null buffer makes the call a size query and a
  // mismatch still reports the size needed.
  if (outActualSize) *outActualSize = size;
  if (!inBuffer) return noErr;
  switch (data) {
    case Data::kText:
      // A short buffer gets the beginning of the text and still noErr: 10 bytes into a buffer of 4
      // copies 4 and reports 10. No terminating zero is written.
      std::memcpy(inBuffer, inControl->text.data(), static_cast<size_t>(std::min(size, inBufferSize)));
      return noErr;
    case Data::kTextString: {
      if (inBufferSize != size) return errDataSizeMismatch;
      platform::faults::InternalUse internal;
      // Each call creates a new string, which the caller has to release.
      CFStringRef text = CFStringCreateWithCString(nullptr, inControl->text.c_str(), kCFStringEncodingUTF8);
      if (!text) return memFullErr;
      std::memcpy(inBuffer, &text, sizeof text);
      return noErr;
    }
    case Data::kMenu:
      if (inBufferSize != size) return errDataSizeMismatch;
      // Copies the reference without retaining the menu; the control's own reference is
      // unaffected.
      std::memcpy(inBuffer, &inControl->menu, sizeof inControl->menu);
      return noErr;
    case Data::kNone:
      break;
  }
  return errDataNotSupported;
}

OSStatus SetControlData(ControlRef inControl, ControlPartCode, ResType inTagName, Size inSize, const void* inData) {
  if (auto fault = platform::faults::Check("SetControlData", inControl)) return *fault;
  if (!Live(inControl) || inSize < 0 || (inSize > 0 && !inData)) return paramErr;
  const Data data = DataOf(inControl, inTagName);
  if (data == Data::kNone) return errDataNotSupported;
  if (data == Data::kText) {
    // The bytes are stored as given, of whatever length, and have to be UTF-8, as the string tag
    // later reads them as such. Size 0 empties the text.
    inControl->text.assign(static_cast<const char*>(inData), static_cast<size_t>(inSize));
    return noErr;
  }
  if (inSize != SizeOf(inControl, data)) return errDataSizeMismatch;
  if (data == Data::kTextString) {
    CFStringRef text;
    // Copied bytewise because inData comes without a promise of alignment.
    std::memcpy(&text, inData, sizeof text);
    SetText(inControl, text);
    return noErr;
  }
  MenuRef menu;
  std::memcpy(&menu, inData, sizeof menu);
  // The two tags differ in ownership. With the plain tag the control takes a reference of its own;
  // with the owned tag it takes over the caller's, so nothing is retained.
  if (menu && inTagName == kControlPopupButtonMenuRefTag && RetainMenu(menu) != noErr) return paramErr;
  if (menu && inTagName == kControlPopupButtonOwnedMenuRefTag && GetMenuRetainCount(menu) == 0) return paramErr;
  // The old menu goes after the new one is retained, so passing the same menu again under the
  // plain tag cannot free it in between. A null menu is accepted and leaves the popup without one.
  if (inControl->menu) ReleaseMenu(inControl->menu);
  inControl->menu = menu;
  return noErr;
}

OSStatus GetControlDataSize(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size* outMaxSize) {
  // The null buffer turns this into the size query of GetControlData.
  return GetControlData(inControl, inPart, inTagName, 0, nullptr, outMaxSize);
}

EventTargetRef GetControlEventTarget(ControlRef inControl) { return Live(inControl) ? inControl->target : nullptr; }

namespace {

// Group boxes, static texts and user panes have no such part, which makes a simulated click on
// them fail with errInvalidPartCode.
ControlPartCode ClickablePart(OSType kind) {
  switch (kind) {
    case kControlKindPushButton:
      return kControlButtonPart;
    case kControlKindCheckBox:
      return kControlCheckBoxPart;
    case kControlKindPopupButton:
      return kControlMenuPart;
    case kControlKindEditUnicodeText:
      return kControlEditTextPart;
    default:
      return kControlNoPart;
  }
}

// Takes over the caller's reference to the event and releases it once sending is done. A null
// event means its creation failed.
OSStatus SendFromControl(ControlRef control, EventRef event) {
  if (!event) return memFullErr;
  const OSStatus status = SendEventToEventTarget(event, control->target);
  ReleaseEvent(event);
  return status;
}

}  // namespace

// Plays a click through in a fixed order: toggle or focus first, then the hit event, then the
// command event if the control has a command. What handlers return does not affect the result.
OSStatus HIViewSimulateClick(HIViewRef inView, HIViewPartCode inPartToClick, UInt32 inModifiers,
                             ControlPartCode* outPartClicked) {
  if (!Live(inView)) return paramErr;
  if (!IsControlVisible(inView) || !IsControlEnabled(inView) || !IsControlActive(inView))
    return errControlHiddenOrDisabled;
  const ControlPartCode part = ClickablePart(inView->kind);
  if (part == kControlNoPart || (inPartToClick != kControlEntireControl && inPartToClick != part))
    return errInvalidPartCode;
  // Done before the hit is sent, so handlers already read the new value. A mixed box becomes
  // unchecked, as do checked ones; without autoToggle the value is left to the handlers.
  if (inView->kind == kControlKindCheckBox && inView->autoToggle)
    inView->value = inView->value == kControlCheckBoxUncheckedValue ? kControlCheckBoxCheckedValue
                                                                    : kControlCheckBoxUncheckedValue;
  if (inView->kind == kControlKindEditUnicodeText) {
    const platform::faults::InternalUse internal;  // a click puts the focus in the field it hits
    SetKeyboardFocus(inView->owner, inView, part);
  }
  if (outPartClicked) *outPartClicked = part;

  EventRef hit = nullptr;
  CreateEvent(nullptr, kEventClassControl, kEventControlHit, GetCurrentEventTime(), kEventAttributeUserEvent, &hit);
  if (hit) {
    SetEventParameter(hit, kEventParamDirectObject, typeControlRef, sizeof inView, &inView);
    SetEventParameter(hit, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
    SetEventParameter(hit, kEventParamKeyModifiers, typeUInt32, sizeof inModifiers, &inModifiers);
  }
  // Read before the hit goes out, because afterwards the control may no longer exist.
  const UInt32 commandID = inView->command;
  SendFromControl(inView, hit);
  // The hit may have closed the window and disposed the control with it.
  if (commandID == 0 || !platform::live::IsLive(kControl, inView)) return noErr;
  HICommandExtended command{};
  command.attributes = kHICommandFromControl;
  command.commandID = commandID;
  command.source.control = inView;
  EventRef process = nullptr;
  CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, GetCurrentEventTime(), kEventAttributeUserEvent,
              &process);
  if (process) SetEventParameter(process, kEventParamDirectObject, typeHICommand, sizeof command, &command);
  // Sent to the control's own target, from where it can pass up through the containers to the
  // window.
  SendFromControl(inView, process);
  return noErr;
}

namespace platform::carbon {

SInt16 PopupTitleWidth(ControlRef control) {
  if (!Live(control) || control->kind != kControlKindPopupButton) return 0;
  const int width = control->bounds.right - control->bounds.left;
  // Keeps the title within the control: for bounds 100 wide a title width of 140 gives 100 and a
  // negative one gives 0. The inner max keeps the upper limit from falling below 0 when right lies
  // left of left.
  return static_cast<SInt16>(std::clamp<int>(control->titleWidth, 0, std::max(width, 0)));
}

}  // namespace platform::carbon

// Interface Builder nibs: the file Name.nib in the main bundle's resources describes menus,
// menu bars and windows by name, in XML:
//
//   <nib>
//     <menu name="DockMenu" title="Orrendel" id="200">
//       <item text="Computer 1" command="SPC1" attributes="disabled hidden"/>
//       <separator/>
//     </menu>
//     <menubar name="MenuBar"> <menu title="Orrendel"> ... </menu> ... </menubar>
//     <window name="Preferences" title="Preferences" class="movableModal"
//             attributes="closeBox standardHandler" frame="x y width height">
//       <control kind="groupBox" signature="OPTG" id="10" title="Options" frame="x y width height">
//         <control kind="checkBox" signature="OPTG" id="11" title="Buzzer" value="1" frame="..."/>
//         <control kind="popupButton" signature="OPTG" id="13" frame="..."> <item text="1"/> </control>
//       </control>
//       <control kind="editText" signature="HOTG" id="2" text="2" frame="..."/>
//       <control kind="pushButton" title="OK" command="ok  " default="true" frame="..."/>
//     </window>
//   </nib>
//
// Window classes: alert, movableAlert, modal, movableModal, floating, document, utility,
// plain. Window attributes: closeBox, collapseBox, resizable, fullZoom, compositing,
// standardHandler. Control kinds: editText and staticText (with text= in place of title=),
// checkBox (autoToggle="false" keeps it from toggling itself), popupButton (holding its
// items), pushButton, groupBox (holding other controls); hidden="true" makes a control hidden
// until the program shows it. Item attributes are the kMenuItemAttr names without
// the prefix, first letter in lower case. Frames are in window content coordinates for
// controls and global coordinates for windows; four-character codes take exactly four
// characters.
#pragma once

#include "carbon/Menus.h"
#include "carbon/Windows.h"
#include "corefoundation/CFBase.h"

typedef struct OpaqueIBNibRef* IBNibRef;

enum : OSStatus {
  // The file is there but holds no nib that can be read.
  kIBCarbonRuntimeCantFindNibFile = -10960,
  // The name belongs to an object of another kind.
  kIBCarbonRuntimeObjectNotOfRequestedType = -10961,
  kIBCarbonRuntimeCantFindObject = -10962,
};

// fnfErr when the main bundle has no such nib.
OSStatus CreateNibReference(CFStringRef inNibName, IBNibRef* outNibRef);
void DisposeNibReference(IBNibRef inNibRef);

// The new window is hidden; the caller disposes it. errCorruptWindowDescription when the
// description cannot be built.
OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow);
// A new menu that the caller releases. menuInvalidErr when the description cannot be built.
OSStatus CreateMenuFromNib(IBNibRef inNibRef, CFStringRef inName, MenuRef* outMenuRef);
// A new menu bar handle for SetMenuBar; the caller disposes it with DisposeMenuBar.
OSStatus CreateMenuBarFromNib(IBNibRef inNibRef, CFStringRef inName, Handle* outMenuBar);
// Makes the named menu bar the application's menu bar.
OSStatus SetMenuBarFromNib(IBNibRef inNibRef, CFStringRef inName);

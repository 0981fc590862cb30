// The toolbox's object references and the command record, shared by events and toolbox.
#pragma once

#include "system/MacTypes.h"

typedef struct OpaqueWindowPtr* WindowRef;
typedef struct OpaqueControlRef* ControlRef;
typedef ControlRef HIViewRef;
typedef struct OpaqueMenuRef* MenuRef;
typedef struct OpaqueDragRef* DragRef;
typedef struct OpaqueRgnHandle* RgnHandle;
typedef UInt16 MenuItemIndex;
typedef UInt32 MenuCommand;

// A control's identity in its window: a four-character signature and a number.
struct ControlID {
  OSType signature;
  SInt32 id;
};

enum : UInt32 {
  kHICommandFromMenu = 1 << 0,
  kHICommandFromControl = 1 << 1,
  kHICommandFromWindow = 1 << 2,
};

enum : UInt32 {
  kHICommandOK = 'ok  ',
  kHICommandCancel = 'not!',
  kHICommandQuit = 'quit',
  kHICommandPreferences = 'pref',
  kHICommandClose = 'clos',
};

struct HICommand {
  UInt32 attributes;
  UInt32 commandID;
  struct {
    MenuRef menuRef;
    MenuItemIndex menuItemIndex;
  } menu;
};

struct HICommandExtended {
  UInt32 attributes;
  UInt32 commandID;
  union {
    ControlRef control;
    WindowRef window;
    struct {
      MenuRef menuRef;
      MenuItemIndex menuItemIndex;
    } menu;
  } source;
};

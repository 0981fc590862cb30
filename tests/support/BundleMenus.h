// The bundle's menus as the program makes them from its nibs, for tests that need them in place.
#pragma once

#include "carbon/Menus.h"
#include "carbon/Nibs.h"
#include "corefoundation/CFString.h"

// The Dock tile menu of the main bundle's "USBMENUDOCK" nib, which the caller releases; null
// when it cannot be made.
inline MenuRef CreateBundleDockMenu() {
  IBNibRef nib = nullptr;
  if (CreateNibReference(CFSTR("USBMENUDOCK"), &nib) != noErr) return nullptr;
  MenuRef menu = nullptr;
  if (CreateMenuFromNib(nib, CFSTR("DockMenu"), &menu) != noErr) menu = nullptr;
  DisposeNibReference(nib);
  return menu;
}

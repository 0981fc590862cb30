// The application's Dock tile.
#pragma once

#include "carbon/Menus.h"

// The menu the Dock tile shows; the Dock keeps a reference to it. Null removes it.
OSStatus SetApplicationDockTileMenu(MenuRef inMenu);
// Null when none is set. Not owned by the caller.
MenuRef GetApplicationDockTileMenu();

#include "carbon/Dock.h"

#include "system/Faults.h"

namespace {
MenuRef dockTileMenu = nullptr;
}

OSStatus SetApplicationDockTileMenu(MenuRef inMenu) {
  if (auto fault = platform::faults::Check("SetApplicationDockTileMenu", inMenu)) return *fault;
  if (inMenu && RetainMenu(inMenu) != noErr) return paramErr;
  if (dockTileMenu) ReleaseMenu(dockTileMenu);
  dockTileMenu = inMenu;
  return noErr;
}

MenuRef GetApplicationDockTileMenu() { return dockTileMenu; }

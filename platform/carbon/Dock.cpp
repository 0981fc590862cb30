/*
 * Holds the Dock tile's menu and picture in file-level variables. Each setter makes its fault
 * check before it changes any of them, and setting or restoring the picture bumps a change counter
 * before DockTileChanged is called.
 */
#include "carbon/Dock.h"

#include "carbon/UserSide.h"

#include "system/Faults.h"

namespace {
MenuRef dockTileMenu = nullptr;
}

OSStatus SetApplicationDockTileMenu(MenuRef inMenu) {
  if (auto fault = platform::faults::Check("SetApplicationDockTileMenu", inMenu)) return *fault;
  if (inMenu && RetainMenu(inMenu) != noErr) return paramErr;
  // The new menu was retained first, so setting the menu that is already set cannot drop its last
  // reference in between.
  if (dockTileMenu) ReleaseMenu(dockTileMenu);
  dockTileMenu = inMenu;
  return noErr;
}

MenuRef GetApplicationDockTileMenu() { return dockTileMenu; }

namespace {
platform::dock::TileImage tileImage;
}

OSStatus SetApplicationDockTileImage(CGImageRef inImage) {
  const std::vector<uint8_t>* pixels = platform::cg::PixelsOf(inImage);
  if (!pixels) return paramErr;
  if (auto fault = platform::faults::Check("SetApplicationDockTileImage", inImage)) return *fault;
  tileImage.width = CGImageGetWidth(inImage);
  tileImage.height = CGImageGetHeight(inImage);
  // Copies the pixels, so the tile does not depend on the caller's image afterwards.
  tileImage.rgba = *pixels;
  ++tileImage.changes;
  platform::carbon::DockTileChanged();
  return noErr;
}

OSStatus RestoreApplicationDockTileImage() {
  if (auto fault = platform::faults::Check("RestoreApplicationDockTileImage")) return *fault;
  tileImage.width = tileImage.height = 0;
  tileImage.rgba.clear();
  ++tileImage.changes;
  platform::carbon::DockTileChanged();
  return noErr;
}

const platform::dock::TileImage& platform::dock::ShownTileImage() { return tileImage; }

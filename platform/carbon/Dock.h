// The application's Dock tile.
#pragma once

#include <cstdint>
#include <vector>

#include "carbon/Menus.h"
#include "coregraphics/CGImage.h"

// The menu the Dock tile shows; the Dock keeps a reference to it. Null removes it.
OSStatus SetApplicationDockTileMenu(MenuRef inMenu);
// Null when none is set. Not owned by the caller.
MenuRef GetApplicationDockTileMenu();

// The Dock tile shows a copy of the image in place of the application's icon; the caller
// keeps its image. paramErr for a null or dead image.
OSStatus SetApplicationDockTileImage(CGImageRef inImage);
// The Dock tile shows the application's icon again.
OSStatus RestoreApplicationDockTileImage();

namespace platform::dock {

// What the Dock tile shows: the image's RGBA pixels, none for the application's own icon, and
// how many times the image was set or restored.
struct TileImage {
  size_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  unsigned changes = 0;
};
const TileImage& ShownTileImage();

}  // namespace platform::dock

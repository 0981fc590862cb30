// --dock-image: the Dock tile image written as a PNG file each time it changes, so that a
// person can look at the tile.
#pragma once

#include <string>

#include "carbon/Dock.h"

namespace platform::launch {

// Writes the image as an 8-bit RGBA PNG: into a temporary file beside the file, then renamed
// over it, so that the file is never seen half-written. False when it could not be written
// (or the image is empty: the tile shows the application's icon); the file is then left as
// it was.
bool WritePNG(const std::string& file, const dock::TileImage& image);

// From now on, each change of the Dock tile image is written to the file.
void StartDockImageFile(const std::string& file);

}  // namespace platform::launch

// --dock-image: the Dock tile image written as a PNG file each time it changes, so that a
// person can look at the tile.
#pragma once

#include <optional>
#include <string>

#include "carbon/Dock.h"

namespace platform::launch {

// Why the file cannot take the Dock image, in a line for the person who named it: no new file
// can be made in its folder, or the name is taken by something other than a regular file.
// None when it can.
std::optional<std::string> DockImageFileProblem(const std::string& file);

// Writes the image as an 8-bit RGBA PNG: into a new file of its own beside the file, then
// renamed over it, so that the file is never seen half-written, and only when the file is
// missing or a regular file (never a link or a device). False when it could not be written
// (or the image is empty: the tile shows the application's icon); the file is then left as
// it was.
bool WritePNG(const std::string& file, const dock::TileImage& image);

// From now on, each change of the Dock tile image is written to the file.
void StartDockImageFile(const std::string& file);

}  // namespace platform::launch

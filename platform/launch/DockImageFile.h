// --dock-image: the Dock tile image written as a PNG file each time it changes, so that a
// person can look at the tile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::launch {

// An image of width × height pixels, row by row from the top, each pixel 0xAARRGGBB.
struct ARGBImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Writes the image as an 8-bit RGBA PNG: into a temporary file beside the file, then renamed
// over it, so that the file is never seen half-written. False when it could not be written;
// the file is then left as it was.
bool WritePNG(const std::string& file, const ARGBImage& image);

// The image the Dock tile shows now; none (0 by 0) while it shows the application's icon.
ARGBImage ShownDockTile();

// From now on, each change of the Dock tile image is written to the file.
void StartDockImageFile(const std::string& file);

}  // namespace platform::launch

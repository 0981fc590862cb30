// Where the person last put the tile window, kept across runs in the user's state folder
// (a file "tile-position" there, "x y" in the screen's coordinates).
#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <string>

namespace platform::gtk {

struct TilePosition {
  int x, y;
};

std::string TilePositionFile(const std::string& stateFolder);
// The place kept for a tile of the size, when there is one and the display has a monitor,
// brought back wholly onto a monitor when it is not (kept on a monitor since unplugged or on a
// larger screen); a file that does not read as a place is reported on standard error and left
// for the next move to replace.
std::optional<TilePosition> LoadTilePosition(const std::string& stateFolder, GdkDisplay* display, int tileSize);
// Keeps the place, making the folder when it is missing; false, with a message on standard
// error, when it cannot be written.
bool SaveTilePosition(const std::string& stateFolder, const TilePosition& position);

}  // namespace platform::gtk

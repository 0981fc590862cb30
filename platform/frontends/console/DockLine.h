// The Dock tile as the console shows it: which of the bundle's icons the tile's image is.
#pragma once

#include <string>

namespace platform::console {

// "Dock: pc3 (port 3)" for the icon "pc3.icns", "Dock: default" for "tessaline.icns",
// "Dock: application icon" while the tile shows the application's own icon, "Dock: an image
// of no icon" otherwise; with colour, in the terminal's colours (ANSI escapes).
std::string DockLine(bool colour);

}  // namespace platform::console

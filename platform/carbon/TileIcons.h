// Which of the bundle's icons the Dock tile shows, as a person tells them apart: the tile's
// image against the 128 by 128 image (with its mask) of each icon file in the bundle.
#pragma once

#include <optional>
#include <string>

namespace platform::user {

struct ShownIcon {
  enum What { kApplicationIcon, kNoIcon, kIcon };
  What what = kApplicationIcon;
  std::string name;  // of kIcon: the file's name without ".icns", e.g. "pc3", "tessaline"
};
ShownIcon DockTileIcon();  // main thread only

// The port whose icon ("pcN.icns") the tile shows; none for any other picture.
std::optional<unsigned> DockTilePort();

}  // namespace platform::user

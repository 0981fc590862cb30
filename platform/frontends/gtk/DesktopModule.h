// The desktop front end is a module of its own, the bundle's Contents/PlugIns/Desktop.so, which
// the executable loads only when that front end starts: its other starts (the subcommands, the
// console, --version) then load none of GTK and the libraries behind it. The module calls the
// executable's own platform code: one event loop, one registry, one user side.
#pragma once

#include <string>

namespace platform::gtk {

struct FrontEndOptions {
  std::string applicationIcon;  // a PNG file
  bool tileWindow = false;      // the tile window even where a tray icon could stand in for it
  bool xKeyGrabs = true;        // the hot keys as X key grabs, on an X display
  std::string stateFolder;      // where the tile window's place is kept
};

// The module's one entry, StartDesktop by its unmangled name: false when the display cannot be
// opened.
using StartDesktopEntry = bool(const FrontEndOptions& options);
inline constexpr char kStartDesktopEntry[] = "OrrendelStartDesktop";

}  // namespace platform::gtk

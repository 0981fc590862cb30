#include "frontends/console/DockLine.h"

#include "carbon/TileIcons.h"

namespace platform::console {
namespace {

std::string Shown(const std::string& text, const char* colour, bool coloured) {
  return coloured ? "Dock: " + std::string(colour) + text + "\033[0m" : "Dock: " + text;
}

}  // namespace

std::string DockLine(bool colour) {
  const user::ShownIcon icon = user::DockTileIcon();
  if (icon.what == user::ShownIcon::kApplicationIcon) return Shown("application icon", "\033[2m", colour);
  if (icon.what == user::ShownIcon::kNoIcon) return Shown("an image of no icon", "\033[31m", colour);
  if (std::optional<unsigned> port = user::DockTilePort())
    return Shown(icon.name + " (port " + std::to_string(*port) + ")", "\033[1;32m", colour);
  if (icon.name == "tessaline") return Shown("default", "\033[33m", colour);
  return Shown(icon.name, "\033[36m", colour);
}

}  // namespace platform::console

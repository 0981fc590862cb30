/*
 * Turns the Dock tile's current icon into one localized line, choosing text and colour by what the
 * tile shows: the application icon, no icon, a port's icon, the default icon, or another icon by
 * its name.
 */
#include "frontends/console/DockLine.h"

#include "carbon/TileIcons.h"
#include "corefoundation/CFBundle.h"

namespace platform::console {
namespace {

std::string Shown(const std::string& text, const char* colour, bool coloured) {
  return bundle::LocalizedText("Dock: %s", {coloured ? std::string(colour) + text + "\033[0m" : text});
}

}  // namespace

std::string DockLine(bool colour) {
  const user::ShownIcon icon = user::DockTileIcon();
  if (icon.what == user::ShownIcon::kApplicationIcon)
    return Shown(bundle::LocalizedText("application icon"), "\033[2m", colour);
  if (icon.what == user::ShownIcon::kNoIcon) return Shown(bundle::LocalizedText("an image of no icon"), "\033[31m", colour);
  // Asked before the default's name is compared, so an icon with a port shows that port whatever
  // it is called.
  if (std::optional<unsigned> port = user::DockTilePort())
    return Shown(bundle::LocalizedText("%s (port %s)", {icon.name, std::to_string(*port)}), "\033[1;32m", colour);
  if (icon.name == "tessaline") return Shown(bundle::LocalizedText("default"), "\033[33m", colour);
  return Shown(icon.name, "\033[36m", colour);
}

}  // namespace platform::console

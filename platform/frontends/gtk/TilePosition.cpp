/*
 * Turns the tile's place into one line of text in the state folder and back. Saving writes the two
 * numbers in the form the parser accepts; loading parses them strictly, then fits a square of the
 * tile's size to the monitors' work areas. Nothing is held in memory between calls: the file alone
 * links a save to a later load.
 */
#include "frontends/gtk/TilePosition.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "frontends/gtk/WindowPlacement.h"

namespace platform::gtk {
namespace {

// "x y" and an optional line end, nothing else.
std::optional<TilePosition> Parse(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  TilePosition position{};
  const std::string_view x = text.substr(0, space), y = text.substr(space + 1);
  // A minus sign is read, but a leading plus or a number too large for an int fails. Reading must
  // also reach the end of each part: in "10 20 30" y is "20 30", reading stops after 20, and the
  // whole is refused.
  const auto readX = std::from_chars(x.data(), x.data() + x.size(), position.x);
  const auto readY = std::from_chars(y.data(), y.data() + y.size(), position.y);
  if (x.empty() || y.empty() || readX.ec != std::errc() || readX.ptr != x.data() + x.size() ||
      readY.ec != std::errc() || readY.ptr != y.data() + y.size())
    return std::nullopt;
  return position;
}

}  // namespace

std::string TilePositionFile(const std::string& stateFolder) { return stateFolder + "/tile-position"; }

std::optional<TilePosition> LoadTilePosition(const std::string& stateFolder, GdkDisplay* display, int tileSize) {
  const std::string file = TilePositionFile(stateFolder);
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
    // Before the first save there is no file, so that case passes without a message.
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
      std::fprintf(stderr, "Orrendel: the tile's place cannot be read from %s: %s\n", file.c_str(), error->message);
    g_error_free(error);
    return std::nullopt;
  }
  // Two ints take at most 11 characters each, 24 with the space and line end, so no place written
  // here exceeds 64 bytes.
  const std::optional<TilePosition> position = length <= 64 ? Parse(std::string_view(contents, length)) : std::nullopt;
  g_free(contents);
  if (!position) {
    std::fprintf(stderr, "Orrendel: the tile's place in %s is not \"x y\"; the tile starts where it would\n",
                 file.c_str());
    return std::nullopt;
  }
  const std::vector<GdkRectangle> monitors = WorkAreas(display);
  if (monitors.empty()) return std::nullopt;
  const GdkPoint shown = BroughtOnto(monitors, {position->x, position->y, tileSize, tileSize});
  return TilePosition{shown.x, shown.y};
}

bool SaveTilePosition(const std::string& stateFolder, const TilePosition& position) {
  const std::string file = TilePositionFile(stateFolder);
  const std::string& folder = stateFolder;
  const std::string text = std::to_string(position.x) + " " + std::to_string(position.y) + "\n";
  GError* error = nullptr;
  // A folder that already exists counts as success and keeps its mode; 0700 applies only to those
  // made here.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    std::fprintf(stderr, "Orrendel: the tile's place cannot be kept in %s: %s\n", folder.c_str(), std::strerror(errno));
    return false;
  }
  // Written to a new file and renamed over the old one: a place is never half written.
  if (!g_file_set_contents(file.c_str(), text.c_str(), static_cast<gssize>(text.size()), &error)) {
    std::fprintf(stderr, "Orrendel: the tile's place cannot be kept in %s: %s\n", file.c_str(), error->message);
    g_error_free(error);
    return false;
  }
  return true;
}

}  // namespace platform::gtk

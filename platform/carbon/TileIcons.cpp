#include "carbon/TileIcons.h"

// libicns declares C functions without saying so.
extern "C" {
#include <icns.h>
}

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "carbon/UserSide.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFURL.h"

namespace platform::user {
namespace {

// An icon of the bundle as a person sees it: its 128 by 128 image with its mask, in RGBA.
struct KnownIcon {
  std::string name;  // the file's name without ".icns"
  std::vector<uint8_t> rgba;
};

std::filesystem::path ResourcesDirectory() {
  CFURLRef url = CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle());
  if (!url) return {};
  UInt8 path[4096] = {};
  const bool found = CFURLGetFileSystemRepresentation(url, true, path, sizeof path);
  CFRelease(url);
  return found ? std::filesystem::path(reinterpret_cast<const char*>(path)) : std::filesystem::path();
}

std::vector<uint8_t> PictureOf(const std::filesystem::path& file) {
  std::vector<uint8_t> rgba;
  FILE* in = std::fopen(file.c_str(), "rbe");  // e: close-on-exec
  if (!in) return rgba;
  icns_family_t* family = nullptr;
  icns_image_t image{};
  if (icns_read_family_from_file(in, &family) == ICNS_STATUS_OK &&
      icns_get_image32_with_mask_from_family(family, ICNS_128X128_32BIT_DATA, &image) == ICNS_STATUS_OK) {
    rgba.assign(image.imageData, image.imageData + image.imageDataSize);
    icns_free_image(&image);
  }
  std::free(family);
  std::fclose(in);
  return rgba;
}

// Read once: the bundle's icons do not change while the program runs.
const std::vector<KnownIcon>& KnownIcons() {
  static const std::vector<KnownIcon>* icons = [] {
    auto* known = new std::vector<KnownIcon>;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ResourcesDirectory(), error))
      if (entry.path().extension() == ".icns")
        known->push_back({entry.path().stem().string(), PictureOf(entry.path())});
    return known;
  }();
  return *icons;
}

// The icon the picture is: the nearest, when it is near.
const KnownIcon* Recognise(const std::vector<uint8_t>& picture) {
  const KnownIcon* nearest = nullptr;
  uint64_t nearestDistance = UINT64_MAX;
  for (const KnownIcon& icon : KnownIcons()) {
    if (icon.rgba.size() != picture.size()) continue;
    uint64_t distance = 0;
    for (size_t i = 0; i < picture.size(); ++i) distance += std::abs(int{picture[i]} - int{icon.rgba[i]});
    if (distance < nearestDistance) {
      nearest = &icon;
      nearestDistance = distance;
    }
  }
  constexpr uint64_t kNearPerComponent = 2;
  return nearest && nearestDistance <= kNearPerComponent * picture.size() ? nearest : nullptr;
}

}  // namespace

ShownIcon DockTileIcon() {
  const dock::TileImage& tile = dock::ShownTileImage();
  // Told apart once for each picture the tile is given: every reader after the first (the
  // tile's name, its icon, the console's line, the control interface) gets the same answer.
  static unsigned toldChanges = ~0u;
  static ShownIcon told;
  if (tile.changes == toldChanges) return told;
  toldChanges = tile.changes;
  if (tile.rgba.empty()) {
    told = {};
  } else if (const KnownIcon* icon = Recognise(tile.rgba)) {
    told = {ShownIcon::kIcon, icon->name};
  } else {
    told = {ShownIcon::kNoIcon, ""};
  }
  return told;
}

std::optional<unsigned> DockTilePort() {
  const ShownIcon icon = DockTileIcon();
  const std::string& name = icon.name;
  if (icon.what != ShownIcon::kIcon || name.size() != 3 || !name.starts_with("pc") ||
      !std::isdigit(static_cast<unsigned char>(name[2])))
    return std::nullopt;
  return static_cast<unsigned>(name[2] - '0');
}

}  // namespace platform::user

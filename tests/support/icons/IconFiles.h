// What the icons hold, worked out independently of the stand-in and the program: the icon families
// decoded with libicns and the icon art read with libpng; and bundles with an icon changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The resource in the built application bundle.
std::filesystem::path BuiltResource(const std::string& name);

// The 128×128 RGBA pixels of the family's 'it32' image with its 't8mk' mask as alpha.
std::vector<uint8_t> DecodedIconFamily(const std::filesystem::path& file);
// The RGBA pixels of the icon art (icons/<name>.png).
std::vector<uint8_t> IconArt(const std::string& name);

// A copy of the application bundle in a temporary directory, made the main bundle; removed
// at the end.
class TestBundle {
 public:
  TestBundle();
  ~TestBundle();
  std::filesystem::path Resource(const std::string& name) const;
  // Removes the element from the icon family in the resource.
  void RemoveElement(const std::string& name, uint32_t elementType) const;
  // Keeps only the first bytes of the element's data (after its header) in the resource's family.
  void CutElement(const std::string& name, uint32_t elementType, size_t keptBytes) const;

 private:
  std::filesystem::path root;
};

// The Dock tile shows the icon family in the built bundle's resource.
void ExpectDockTileShows(const std::string& file);

// Every object the icon code makes has been released: handles, icon references, offscreen
// worlds, images, strings and URLs; and nothing was released twice or used after release.
void ExpectNothingLive();

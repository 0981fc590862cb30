#include "IconFiles.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <icns.h>
}

#include "carbon/UserSide.h"
#include "corefoundation/CFBundle.h"
#include "system/LiveObjects.h"

namespace fs = std::filesystem;

namespace {

icns_family_t* ReadFamily(const fs::path& file) {
  FILE* stream = std::fopen(file.c_str(), "rb");
  if (!stream) return nullptr;
  icns_family_t* family = nullptr;
  if (icns_read_family_from_file(stream, &family) != ICNS_STATUS_OK) family = nullptr;
  std::fclose(stream);
  return family;
}

// The element decoded as an image or a mask; empty when the family lacks it.
std::vector<uint8_t> Decode(icns_family_t* family, icns_type_t type, bool mask) {
  icns_element_t* element = nullptr;
  std::vector<uint8_t> bytes;
  if (icns_get_element_from_family(family, type, &element) == ICNS_STATUS_OK) {
    icns_image_t image{};
    if ((mask ? icns_get_mask_from_element(element, &image) : icns_get_image_from_element(element, &image)) ==
        ICNS_STATUS_OK)
      bytes.assign(image.imageData, image.imageData + image.imageDataSize);
    icns_free_image(&image);
  }
  std::free(element);
  return bytes;
}

}  // namespace

fs::path BuiltResource(const std::string& name) {
  return fs::path(ORRENDEL_BUNDLE_DIR) / "Contents" / "Resources" / name;
}

std::vector<uint8_t> DecodedIconFamily(const fs::path& file) {
  icns_family_t* family = ReadFamily(file);
  if (!family) {
    ADD_FAILURE() << "cannot read " << file;
    return {};
  }
  std::vector<uint8_t> rgba = Decode(family, ICNS_128X128_32BIT_DATA, false);
  std::vector<uint8_t> mask = Decode(family, ICNS_128X128_8BIT_MASK, true);
  std::free(family);
  EXPECT_EQ(rgba.size(), 128u * 128 * 4);
  EXPECT_EQ(mask.size(), 128u * 128);
  if (rgba.size() != mask.size() * 4) return {};
  for (size_t i = 0; i < mask.size(); ++i) rgba[i * 4 + 3] = mask[i];
  return rgba;
}

std::vector<uint8_t> IconArt(const std::string& name) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const std::string path = std::string(ORRENDEL_SOURCE_DIR) + "/icons/" + name + ".png";
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    ADD_FAILURE() << "cannot decode " << path;
    return {};
  }
  return rgba;
}

TestBundle::TestBundle() {
  char pattern[] = "/tmp/orrendel-bundle-XXXXXX";
  root = fs::path(mkdtemp(pattern)) / "Orrendel.app";
  fs::create_directories(root / "Contents");
  fs::copy(BuiltResource(""), root / "Contents" / "Resources", fs::copy_options::recursive);
  platform::bundle::SetMainBundle(root.c_str());
}

TestBundle::~TestBundle() {
  platform::bundle::SetMainBundle(nullptr);
  fs::remove_all(root.parent_path());
}

fs::path TestBundle::Resource(const std::string& name) const { return root / "Contents" / "Resources" / name; }

void TestBundle::RemoveElement(const std::string& name, uint32_t elementType) const {
  icns_family_t* family = ReadFamily(Resource(name));
  ASSERT_NE(family, nullptr);
  ASSERT_EQ(icns_remove_element_in_family(&family, elementType), ICNS_STATUS_OK);
  FILE* stream = std::fopen(Resource(name).c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(icns_write_family_to_file(stream, family), ICNS_STATUS_OK);
  std::fclose(stream);
  std::free(family);
}

void ExpectDockTileShows(const std::string& file) {
  EXPECT_EQ(platform::user::DockTileImage().rgba, DecodedIconFamily(BuiltResource(file))) << "the tile shows " << file;
}

void ExpectNothingLive() {
  for (const char* kind : {"Handle", "IconRef", "GWorld", "CGImage", "CFString", "CFURL"})
    EXPECT_EQ(platform::live::Count(kind), 0u) << kind;
  EXPECT_EQ(platform::live::Misuses(), 0u);
}

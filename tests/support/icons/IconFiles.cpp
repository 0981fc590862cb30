/*
 * Turns icon families and PNG art into plain RGBA bytes, which tests can compare with what the
 * Dock tile shows. Trouble in reading is reported as a test failure and gives an empty vector.
 * TestBundle copies the built resources to a temporary directory and makes that the main bundle,
 * so the methods that damage a family leave the built one alone.
 */
#include "IconFiles.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern "C" {
#include <icns.h>
}

#include "carbon/UserSide.h"
#include "corefoundation/CFBundle.h"
#include "system/LiveObjects.h"

namespace fs = std::filesystem;

namespace {

// Null stands for a file that cannot be opened as well as for one that cannot be parsed. The
// caller frees the family.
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
    // The image starts zeroed, so freeing it is fine even when decoding failed.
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
  // Colour and transparency are separate elements of a family, so the alpha has to be put in from
  // the mask.
  std::vector<uint8_t> rgba = Decode(family, ICNS_128X128_32BIT_DATA, false);
  std::vector<uint8_t> mask = Decode(family, ICNS_128X128_8BIT_MASK, true);
  std::free(family);
  EXPECT_EQ(rgba.size(), 128u * 128 * 4);
  EXPECT_EQ(mask.size(), 128u * 128);
  // The expectations above do not stop the function, so this keeps the loop within bounds: 65536
  // bytes of pixels go with 16384 of mask.
  if (rgba.size() != mask.size() * 4) return {};
  // Alpha is the fourth byte of a pixel, so mask byte 5 lands at 23.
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
  // The format must be set before the size is worked out, since it fixes the bytes per pixel. The
  // width and height came from the header read above.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  // Row stride 0 means rows without gaps; no background is given because the alpha channel is
  // kept.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    ADD_FAILURE() << "cannot decode " << path;
    return {};
  }
  return rgba;
}

TestBundle::TestBundle() {
  char pattern[] = "/tmp/orrendel-bundle-XXXXXX";
  // The bundle lies one level below the temporary directory, which is why the destructor removes
  // the parent.
  root = fs::path(mkdtemp(pattern)) / "Orrendel.app";
  fs::create_directories(root / "Contents");
  fs::copy(BuiltResource(""), root / "Contents" / "Resources", fs::copy_options::recursive);
  platform::bundle::SetMainBundle(root.c_str());
}

TestBundle::~TestBundle() {
  // The main bundle is reset first, so it never points to a deleted directory.
  platform::bundle::SetMainBundle(nullptr);
  fs::remove_all(root.parent_path());
}

fs::path TestBundle::Resource(const std::string& name) const { return root / "Contents" / "Resources" / name; }

void TestBundle::RemoveElement(const std::string& name, uint32_t elementType) const {
  icns_family_t* family = ReadFamily(Resource(name));
  // A failed assertion only leaves this method; the calling test runs on unless it checks for it.
  ASSERT_NE(family, nullptr);
  // Takes the address of the pointer because removing an element can replace the family's memory.
  ASSERT_EQ(icns_remove_element_in_family(&family, elementType), ICNS_STATUS_OK);
  FILE* stream = std::fopen(Resource(name).c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(icns_write_family_to_file(stream, family), ICNS_STATUS_OK);
  std::fclose(stream);
  std::free(family);
}

// Works on the raw bytes. A family is an 8-byte header, type and total size, followed by elements
// with the same kind of header; sizes are big-endian and include those 8 bytes. Cutting an element
// of size 1008 to 100 bytes of data erases 900 and leaves its size at 108.
void TestBundle::CutElement(const std::string& name, uint32_t elementType, size_t keptBytes) const {
  std::ifstream in(Resource(name), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto read = [&bytes](size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  auto write = [&bytes](size_t at, size_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  // Starts behind the family's own header and hops from element to element by their sizes.
  size_t at = 8;
  while (at + 8 <= bytes.size() && read(at) != elementType) at += read(at + 4);
  ASSERT_LE(at + 8, bytes.size()) << name << " holds no such element";
  const size_t size = read(at + 4);
  // At least one byte has to go, so keeping the full length is refused.
  ASSERT_LT(keptBytes, size - 8);
  bytes.erase(bytes.begin() + static_cast<long>(at + 8 + keptBytes), bytes.begin() + static_cast<long>(at + size));
  write(at + 4, 8 + keptBytes);
  // The total in the family's header has to shrink with the element, or it would no longer fit the
  // file.
  write(4, bytes.size());
  std::ofstream(Resource(name), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void ExpectDockTileShows(const std::string& file) {
  // Compares every byte, alpha included, with the family in the built bundle, not in a
  // TestBundle's copy.
  EXPECT_EQ(platform::user::DockTileImage().rgba, DecodedIconFamily(BuiltResource(file))) << "the tile shows " << file;
}

void ExpectNothingLive() {
  // Expectations rather than assertions, so one leaking kind does not hide the others.
  for (const char* kind : {"Handle", "IconRef", "GWorld", "CGImage", "CFString", "CFURL"})
    EXPECT_EQ(platform::live::Count(kind), 0u) << kind;
  EXPECT_EQ(platform::live::Misuses(), 0u);
}

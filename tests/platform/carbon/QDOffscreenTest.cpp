/*
 * Wraps small pixel buffers in GWorlds, turns their pixel maps into CGImages and hands such images
 * to the Dock tile. A world draws on the caller's buffer in place, while a CGImage and the Dock
 * tile each take a copy, and the tests show this by clearing or releasing the source before they
 * look at the result. The fixture collects the worlds it makes and disposes them at the end, then
 * checks that no world or image is left alive.
 */
#include <gtest/gtest.h>

#include <vector>

#include "carbon/Dock.h"
#include "carbon/QDOffscreen.h"
#include "carbon/UserSide.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace faults = platform::faults;

namespace {

// A Rect lists top, left, bottom, right, so the height is 2 - 0 and the width 3 - 0.
const Rect kFrame = {0, 0, 2, 3};  // 2 rows of 3 pixels

// A 2×3 ARGB image with padded rows and its mask.
struct Pixels {
  // Each pixel is alpha, red, green, blue. A row is 3 × 4 = 12 bytes of pixels and 4 of padding,
  // which gives the 16 bytes per row passed to World. The alphas 1 to 6 tell the pixels apart.
  std::vector<char> image = {
      1, 10, 11, 12,  2, 20, 21, 22,  3, 30, 31, 32,  -1, -1, -1, -1,  // the last four are padding
      4, 40, 41, 42,  5, 50, 51, 52,  6, 60, 61, 62,  -1, -1, -1, -1,
  };
  // One byte of alpha for each pixel and one of padding, so a row takes 4 bytes.
  std::vector<char> mask = {
      static_cast<char>(0xFF), static_cast<char>(0x80), 0, -1,
      0x01, 0x02, 0x03, -1,
  };
};

class Offscreen : public testing::Test {
 protected:
  // The worlds have to go before the count, or they would show up as leaks. A test that disposes a
  // world itself must also take it out of the list, or it would be disposed twice here.
  void TearDown() override {
    for (GWorldPtr world : worlds) DisposeGWorld(world);
    for (const char* kind : {"GWorld", "CGImage"}) EXPECT_EQ(platform::live::Count(kind), 0u) << kind;
    EXPECT_EQ(platform::live::Misuses(), 0u);
  }

  // The buffer has to outlive the world, which points into it. The world belongs to the fixture
  // from here on, so callers don't dispose it.
  GWorldPtr World(UInt32 format, std::vector<char>& buffer, SInt32 rowBytes, const Rect& frame = kFrame) {
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorldFromPtr(&world, format, &frame, nullptr, nullptr, 0, buffer.data(), rowBytes), noErr);
    worlds.push_back(world);
    return world;
  }

  Pixels pixels;
  std::vector<GWorldPtr> worlds;
};

TEST_F(Offscreen, TheImageTakesTheMaskAsAlphaAndIsACopy) {
  GWorldPtr image = World(k32ARGBPixelFormat, pixels.image, 16);
  GWorldPtr mask = World(k8IndexedPixelFormat, pixels.mask, 4);
  PixMapHandle imageMap = GetGWorldPixMap(image);
  ASSERT_NE(imageMap, nullptr);
  EXPECT_EQ((*imageMap)->baseAddr, pixels.image.data());
  EXPECT_EQ((*imageMap)->rowBytes, 16);
  EXPECT_EQ((*imageMap)->pixelSize, 32);

  CGImageRef cgImage = nullptr;
  ASSERT_EQ(CreateCGImageFromPixMaps(imageMap, GetGWorldPixMap(mask), &cgImage), noErr);
  // Zeroing the source and disposing both worlds before the checks means that an image still
  // sharing their memory would fail them.
  pixels.image.assign(pixels.image.size(), 0);  // the image keeps its own pixels
  DisposeGWorld(image);
  DisposeGWorld(mask);
  worlds.clear();

  EXPECT_EQ(CGImageGetWidth(cgImage), 3u);
  EXPECT_EQ(CGImageGetHeight(cgImage), 2u);
  // 3 pixels of 4 bytes: the 4 bytes of row padding are dropped.
  EXPECT_EQ(CGImageGetBytesPerRow(cgImage), 12u);
  // The order changes from ARGB to RGBA and the mask replaces the alpha: the first pixel 1, 10,
  // 11, 12 with mask 0xFF becomes 10, 11, 12, 0xFF.
  const std::vector<uint8_t> expected = {10, 11, 12, 0xFF, 20, 21, 22, 0x80, 30, 31, 32, 0,
                                         40, 41, 42, 1,    50, 51, 52, 2,    60, 61, 62, 3};
  EXPECT_EQ(*platform::cg::PixelsOf(cgImage), expected);
  CGImageRelease(cgImage);
}

TEST_F(Offscreen, WithoutAMaskTheImageKeepsItsOwnAlpha) {
  GWorldPtr image = World(k32ARGBPixelFormat, pixels.image, 16);
  CGImageRef cgImage = nullptr;
  ASSERT_EQ(CreateCGImageFromPixMaps(GetGWorldPixMap(image), nullptr, &cgImage), noErr);
  const std::vector<uint8_t>& rgba = *platform::cg::PixelsOf(cgImage);
  // Alpha is the fourth byte of a pixel, so index 3 belongs to the first pixel and 5 × 4 + 3 = 23
  // to the sixth.
  EXPECT_EQ(rgba[3], 1);
  EXPECT_EQ(rgba[23], 6);
  CGImageRelease(cgImage);
}

struct BadWorld {
  const char* title;
  UInt32 format;
  Rect frame;
  SInt32 rowBytes;
  bool buffer, colourTable;
};

class OffscreenRefuses : public Offscreen, public testing::WithParamInterface<BadWorld> {};

TEST_P(OffscreenRefuses, AWorldItCannotDrawInto) {
  const BadWorld& bad = GetParam();
  GWorldPtr world = nullptr;
  // These bytes are no real colour table. The case needs just a handle that isn't null for the
  // call to refuse.
  const auto colourTable = reinterpret_cast<CTabHandle>(pixels.mask.data());
  EXPECT_EQ(NewGWorldFromPtr(&world, bad.format, &bad.frame, bad.colourTable ? colourTable : nullptr, nullptr, 0,
                             bad.buffer ? pixels.image.data() : nullptr, bad.rowBytes),
            paramErr);
  EXPECT_EQ(world, nullptr);
}

// Each case breaks one condition and keeps the others valid, so the refusal has a single cause.
// ShortRows is one byte under the 3 × 4 = 12 that a row needs, and ColourTable has rows long
// enough for its 3 one-byte pixels.
INSTANTIATE_TEST_SUITE_P(Each, OffscreenRefuses,
                         testing::Values(BadWorld{"SixteenBits", 16, kFrame, 16, true, false},
                                         BadWorld{"EmptyFrame", k32ARGBPixelFormat, {0, 0, 0, 3}, 16, true, false},
                                         BadWorld{"InvertedFrame", k32ARGBPixelFormat, {2, 3, 0, 0}, 16, true, false},
                                         BadWorld{"ShortRows", k32ARGBPixelFormat, kFrame, 11, true, false},
                                         BadWorld{"NoBuffer", k32ARGBPixelFormat, kFrame, 16, false, false},
                                         BadWorld{"ColourTable", k8IndexedPixelFormat, kFrame, 4, true, true}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(Offscreen, AnImageNeedsA32BitImageAndAMaskOfItsSize) {
  GWorldPtr image = World(k32ARGBPixelFormat, pixels.image, 16);
  GWorldPtr mask = World(k8IndexedPixelFormat, pixels.mask, 4);
  GWorldPtr smallMask = World(k8IndexedPixelFormat, pixels.mask, 4, Rect{0, 0, 2, 2});
  CGImageRef cgImage = nullptr;
  // The three calls fail in turn for an 8-bit image, a 32-bit mask, and a mask 2 pixels wide
  // against an image 3 wide.
  EXPECT_EQ(CreateCGImageFromPixMaps(GetGWorldPixMap(mask), GetGWorldPixMap(mask), &cgImage), paramErr);
  EXPECT_EQ(CreateCGImageFromPixMaps(GetGWorldPixMap(image), GetGWorldPixMap(image), &cgImage), paramErr);
  EXPECT_EQ(CreateCGImageFromPixMaps(GetGWorldPixMap(image), GetGWorldPixMap(smallMask), &cgImage), paramErr);
  // The copy has the same contents as a valid map but a master pointer of its own, so being
  // accepted depends on which handle it is and not on its fields.
  PixMap stray = **GetGWorldPixMap(image);
  PixMapPtr strayMaster = &stray;
  EXPECT_EQ(CreateCGImageFromPixMaps(&strayMaster, nullptr, &cgImage), paramErr) << "not a world's pixel map";
  EXPECT_EQ(CreateCGImageFromPixMaps(GetGWorldPixMap(image), nullptr, nullptr), paramErr);
  EXPECT_EQ(cgImage, nullptr);
}

TEST_F(Offscreen, FaultsFailEachCallByName) {
  GWorldPtr world = nullptr;
  faults::Inject("NewGWorldFromPtr", -108);
  EXPECT_EQ(NewGWorldFromPtr(&world, k32ARGBPixelFormat, &kFrame, nullptr, nullptr, 0, pixels.image.data(), 16), -108);
  EXPECT_EQ(world, nullptr);
  // The fault covered one call, so the same arguments now succeed.
  GWorldPtr image = World(k32ARGBPixelFormat, pixels.image, 16);
  CGImageRef cgImage = nullptr;
  faults::Inject("CreateCGImageFromPixMaps", -50);
  EXPECT_EQ(CreateCGImageFromPixMaps(GetGWorldPixMap(image), nullptr, &cgImage), -50);
  EXPECT_EQ(cgImage, nullptr);
}

TEST(DockTileImage, TheDockKeepsACopyAndCountsTheChanges) {
  CGImageRef image = platform::cg::CreateImage(1, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(platform::user::DockTileImage().rgba.empty());
  EXPECT_EQ(SetApplicationDockTileImage(image), noErr);
  // The count falls to 0 although the tile is still set, so the Dock holds no reference to the
  // image.
  CGImageRelease(image);
  EXPECT_EQ(platform::live::Count("CGImage"), 0u);

  platform::dock::TileImage tile = platform::user::DockTileImage();
  EXPECT_EQ(tile.width, 1u);
  EXPECT_EQ(tile.height, 2u);
  EXPECT_EQ(tile.rgba, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(tile.changes, 1u);

  EXPECT_EQ(SetApplicationDockTileImage(nullptr), paramErr);
  // The pointer now serves as a stale reference. It adds the one misuse counted below, while the
  // null before it adds none.
  EXPECT_EQ(SetApplicationDockTileImage(image), paramErr) << "a released image";
  EXPECT_EQ(platform::live::Misuses(), 1u);
  EXPECT_EQ(platform::user::DockTileImage().changes, 1u);

  EXPECT_EQ(RestoreApplicationDockTileImage(), noErr);
  tile = platform::user::DockTileImage();
  EXPECT_TRUE(tile.rgba.empty());
  // Setting and restoring make 2 changes. The two refused calls left the count at 1.
  EXPECT_EQ(tile.changes, 2u);
}

TEST(CGImages, LiveUntilTheLastReferenceIsReleased) {
  CGImageRef image = platform::cg::CreateImage(1, 1, {1, 2, 3, 4});
  // A created image starts with one reference and this makes two, so the first release leaves it
  // alive and the second ends it.
  EXPECT_EQ(CGImageRetain(image), image);
  CGImageRelease(image);
  EXPECT_TRUE(platform::live::IsLive("CGImage", image));
  CGImageRelease(image);
  EXPECT_EQ(platform::live::Count("CGImage"), 0u);
  CGImageRelease(nullptr);
  EXPECT_EQ(CGImageRetain(nullptr), nullptr);
  EXPECT_EQ(platform::live::Misuses(), 0u);
}

TEST(DockTileImage, AFaultLeavesTheTileAsItWas) {
  CGImageRef image = platform::cg::CreateImage(1, 1, {1, 2, 3, 4});
  faults::Inject("SetApplicationDockTileImage", -50, 1, image);
  EXPECT_EQ(SetApplicationDockTileImage(image), -50);
  EXPECT_EQ(platform::user::DockTileImage().changes, 0u);
  // A 2 × 2 image needs 2 × 2 × 4 = 16 bytes and gets 4.
  EXPECT_EQ(platform::cg::CreateImage(2, 2, {1, 2, 3, 4}), nullptr) << "pixels that do not fill the frame";
  CGImageRelease(image);
  EXPECT_EQ(platform::live::Count("CGImage"), 0u);
}

}  // namespace

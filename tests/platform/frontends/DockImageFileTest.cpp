#include "launch/DockImageFile.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace launch = platform::launch;

namespace {

class DockImageFile : public testing::Test {
 protected:
  DockImageFile() {
    directory = std::filesystem::temp_directory_path() / ("orrendel-dock-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
  }
  ~DockImageFile() override { std::filesystem::remove_all(directory); }

  // The file's pixels as 0xAARRGGBB, read back with libpng.
  static launch::ARGBImage Read(const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
    launch::ARGBImage read{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    for (size_t i = 0; i < rgba.size(); i += 4)
      read.pixels.push_back(uint32_t{rgba[i + 3]} << 24 | uint32_t{rgba[i]} << 16 | uint32_t{rgba[i + 1]} << 8 |
                            rgba[i + 2]);
    return read;
  }

  std::filesystem::path directory;
};

TEST_F(DockImageFile, WritesTheImageAsAPNGWithItsTransparency) {
  const launch::ARGBImage image{3, 2, {0xFF102030, 0x80FFFFFF, 0x00000000, 0xFFFF0000, 0xFF00FF00, 0x400000FF}};
  const std::string file = directory / "tile.png";
  ASSERT_TRUE(launch::WritePNG(file, image));
  const launch::ARGBImage read = Read(file);
  EXPECT_EQ(read.width, 3);
  EXPECT_EQ(read.height, 2);
  EXPECT_EQ(read.pixels, image.pixels);
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    EXPECT_EQ(entry.path().filename(), "tile.png") << "no temporary file is left";
}

TEST_F(DockImageFile, ReplacesTheFileWhole) {
  const std::string file = directory / "tile.png";
  ASSERT_TRUE(launch::WritePNG(file, {1, 1, {0xFF000000}}));
  ASSERT_TRUE(launch::WritePNG(file, {2, 1, {0xFFFFFFFF, 0xFF00FF00}}));
  EXPECT_EQ(Read(file).pixels, (std::vector<uint32_t>{0xFFFFFFFF, 0xFF00FF00}));
}

TEST_F(DockImageFile, AnImageThatCannotBeWrittenLeavesTheFileAsItWas) {
  const std::string file = directory / "tile.png";
  { std::ofstream(file) << "before"; }
  EXPECT_FALSE(launch::WritePNG(file, {2, 2, {0xFF000000}})) << "too few pixels";
  EXPECT_FALSE(launch::WritePNG(file, {0, 0, {}}));
  EXPECT_FALSE(launch::WritePNG((directory / "missing" / "tile.png").string(), {1, 1, {0xFF000000}}));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "before");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), 1);
}

}  // namespace

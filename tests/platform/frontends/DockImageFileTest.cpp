#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "launch/DockImageFile.h"

namespace launch = platform::launch;

namespace {

class DockImageFile : public testing::Test {
 protected:
  DockImageFile() {
    directory = std::filesystem::temp_directory_path() / ("orrendel-dock-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
  }
  ~DockImageFile() override { std::filesystem::remove_all(directory); }

  // The file's pixels, read back with libpng.
  static platform::dock::TileImage Read(const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
    return {image.width, image.height, std::vector<uint8_t>(rgba.begin(), rgba.end()), 0};
  }

  std::filesystem::path directory;
};

TEST_F(DockImageFile, WritesTheImageAsAPNGWithItsTransparency) {
  const platform::dock::TileImage image{3,
                                        2,
                                        {0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0,    0,
                                         0xFF, 0,    0,    0xFF, 0,    0xFF, 0,    0xFF, 0, 0, 0xFF, 0x40},
                                        1};
  const std::string file = directory / "tile.png";
  ASSERT_TRUE(launch::WritePNG(file, image));
  const platform::dock::TileImage read = Read(file);
  EXPECT_EQ(read.width, 3u);
  EXPECT_EQ(read.height, 2u);
  EXPECT_EQ(read.rgba, image.rgba);
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    EXPECT_EQ(entry.path().filename(), "tile.png") << "no temporary file is left";
}

TEST_F(DockImageFile, ReplacesTheFileWhole) {
  const std::string file = directory / "tile.png";
  ASSERT_TRUE(launch::WritePNG(file, {1, 1, {0, 0, 0, 0xFF}, 1}));
  ASSERT_TRUE(launch::WritePNG(file, {2, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0, 0xFF}, 2}));
  EXPECT_EQ(Read(file).rgba, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0, 0xFF}));
}

TEST_F(DockImageFile, AnImageThatCannotBeWrittenLeavesTheFileAsItWas) {
  const std::string file = directory / "tile.png";
  { std::ofstream(file) << "before"; }
  EXPECT_FALSE(launch::WritePNG(file, {2, 2, {0, 0, 0, 0xFF}, 1})) << "too few pixels";
  EXPECT_FALSE(launch::WritePNG(file, {0, 0, {}, 1})) << "the application's icon";
  EXPECT_FALSE(launch::WritePNG((directory / "missing" / "tile.png").string(), {1, 1, {0, 0, 0, 0xFF}, 1}));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "before");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), 1);
}

}  // namespace
